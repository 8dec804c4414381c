/*
 * Tests the file-chooser layer: dlgFile and the choose_ functions turn a mode, format
 * descriptions, extensions and a proposed name into a file_dialog_request. ChooserTest installs a
 * hook through set_file_chooser_hook, so each request is recorded and answered without a window,
 * and checks the filter text, index, title, flags, folder and name it carries, and what the caller
 * gets back. ImageChooserTest adds the 2D image plug-ins to check the image choosers' formats.
 * RealDialogTest removes the hook and drives the toolkit's QFileDialog with key events, with
 * timers closing anything left open.
 */
#include "dlgFile.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

#include "plugin_manager.h"
#include "test_support.h"
#include "vek_errors.h"
#include "vek_path.h"

namespace fs = std::filesystem;

namespace {

using kind = file_dialog_request::kind;
using strings = std::vector<std::string>;

// Answers every dialog through the hook and keeps what each was shown with.
class ChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The request arrives as a const reference yet chosen_filter is assigned, so that member
        // is mutable; it lets the hook pick the filter entry the run then reports as a format.
        previous_ = set_file_chooser_hook([this](const file_dialog_request& request, strings& chosen) {
            requests.push_back(request);
            if (!accept) return false;
            chosen = answer;
            if (filter >= 0) request.chosen_filter = filter;
            return true;
        });
        // The owner window is process-wide; clearing it here and in TearDown keeps one test's
        // window from becoming another's parent.
        set_owner_window(nullptr);
    }
    void TearDown() override {
        set_file_chooser_hook(previous_);
        set_owner_window(nullptr);
    }
    const file_dialog_request& last() const {
        // Throws instead of calling back() on an empty vector when a run showed no dialog.
        if (requests.empty()) throw std::logic_error("no dialog was shown");
        return requests.back();
    }
    // The request of a single run of dlgFile.
    file_dialog_request single(int mode, const strings& descriptions, const strings& extensions, std::string file) {
        dlgFile dialog(mode, descriptions, extensions);
        dialog.run(file);
        return last();
    }

    std::vector<file_dialog_request> requests;
    bool accept = true;
    int filter = -1;  // the filter entry the answer selects; -1 leaves the preselected one
    strings answer{"/chosen/name.ext"};

private:
    file_chooser_hook previous_;
};

// Modes 1 to 4 and the unknown mode 9 put the Available Files entry for all extensions first; Save
// As (0) and Export (5) list only the single formats. Every text ends with ||, and no formats at
// all give just |.
TEST_F(ChooserTest, FilterTextOffersAllFormatsFirstExceptWhenSaving) {
    const strings markers_d = {"Standard Image Markers", "Standard Image Markers v.2.52"};
    const strings markers_e = {"mrk", "mpt"};
    const std::string both =
        "Available Files (*.mrk;*.mpt)|*.mrk;*.mpt|"
        "Standard Image Markers Files (*.mrk)|*.mrk|"
        "Standard Image Markers v.2.52 Files (*.mpt)|*.mpt||";
    const std::string without =
        "Standard Image Markers Files (*.mrk)|*.mrk|"
        "Standard Image Markers v.2.52 Files (*.mpt)|*.mpt||";
    struct row {
        int mode;
        strings descriptions, extensions;
        std::string filter;
    } rows[] = {
        {2, markers_d, markers_e, both},
        {1, markers_d, markers_e, both},
        {3, markers_d, markers_e, both},
        {4, markers_d, markers_e, both},
        {9, markers_d, markers_e, both},
        {0, markers_d, markers_e, without},
        {5, markers_d, markers_e, without},
        {2, {"TIFF"}, {"tif"}, "TIFF Files (*.tif)|*.tif||"},
        {2, {}, {}, "|"},
    };
    for (const row& r : rows)
        EXPECT_EQ(single(r.mode, r.descriptions, r.extensions, "a.mrk").filter, r.filter) << r.mode;
}

// A description that already says "file" is not followed by a second
// "Files": the entry reads as English.
TEST_F(ChooserTest, FilterEntriesNameFilesOnce) {
    const struct {
        const char* description;
        const char* entry;
    } rows[] = {
        {"Calibration Project file", "Calibration Project Files (*.x)|*.x||"},
        {"VEK 2.52 VUX file", "VEK 2.52 VUX Files (*.x)|*.x||"},
        {"LUT FILE", "LUT Files (*.x)|*.x||"},
        {"Data  files", "Data Files (*.x)|*.x||"},
        {"TIFF", "TIFF Files (*.x)|*.x||"},
        {"Profile", "Profile Files (*.x)|*.x||"},
        {"Tile file", "Tile Files (*.x)|*.x||"},
        {"Comma separated value (CSV)", "Comma separated value (CSV) Files (*.x)|*.x||"},
        {"file", "file Files (*.x)|*.x||"},
    };
    // A trailing word file or files, in any case, becomes Files: Calibration Project file gives
    // Calibration Project Files, and Data  files also loses its double space. A description that
    // is only file, or ends in letters such as Profile, keeps its text and gets Files appended.
    // choose_file and choose_format_file build the same entries.
    for (const auto& r : rows) {
        EXPECT_EQ(make_filter_text({r.description}, {"x"}, false), r.entry) << r.description;
        std::string file = "a.x";
        ASSERT_TRUE(choose_file(true, r.description, "x", file, "t"));
        EXPECT_EQ(last().filter, r.entry) << r.description;
    }
    std::string file = "a.clb";
    ASSERT_TRUE(
        choose_format_file(false, {"Calibration Project file", "Calibration List file"}, {"clb", "cls"}, file, "t"));
    EXPECT_EQ(last().filter,
              "Available Files (*.clb;*.cls)|*.clb;*.cls|Calibration Project Files (*.clb)|*.clb|"
              "Calibration List Files (*.cls)|*.cls||");
}

// Modes 0, 1 and 5 ask for a save dialog and 2 to 4 for an open dialog, each titled after its
// mode; the unknown modes 6 and -1 get an untitled open dialog. Every request carries 0x880000 in
// its flags, plus the further bits listed per mode.
TEST_F(ChooserTest, ModesGiveTitleDialogAndFlags) {
    struct row {
        int mode;
        const char* title;
        kind dialog;
        unsigned further;
    } rows[] = {
        {0, "Save As", kind::save, 0x8002},
        {1, "New", kind::save, 0x8002},
        {2, "Open", kind::open, 0x1200},
        {3, "Append", kind::open, 0x9200},
        {4, "Import", kind::open, 0x1200},
        {5, "Export", kind::save, 0x2},
        {6, "", kind::open, 0},
        {-1, "", kind::open, 0},
    };
    for (const row& r : rows) {
        const file_dialog_request request = single(r.mode, {"TIFF"}, {"tif"}, "a.tif");
        EXPECT_EQ(request.title, r.title) << r.mode;
        EXPECT_EQ(request.dialog, r.dialog) << r.mode;
        EXPECT_EQ(request.flags, 0x880000u | r.further) << r.mode;
        EXPECT_EQ(request.mode, r.mode);
    }
}

// filter_index counts entries from 1 and includes the Available entry where the mode has one: with
// tif and bmp, a.bmp gets 3 in Open but 2 in Save As. Extensions compare without regard to case, 0
// means no entry matched, and of two equal extensions the later entry is chosen.
TEST_F(ChooserTest, FilterIndexPreselectsTheFormatOfTheFile) {
    struct row {
        int mode;
        strings extensions;
        const char* file;
        int index;
    } rows[] = {
        {2, {"tif"}, "/d/a.tif", 1},
        {2, {"tif", "bmp"}, "/d/a.bmp", 3},  // after the "Available Files" entry
        {0, {"tif", "bmp"}, "/d/a.bmp", 2},
        {5, {"tif", "bmp"}, "/d/a.tif", 1},
        {2, {"tif", "bmp"}, "/data/img.TIF", 2},  // without regard to case
        {2, {"TIF", "bmp"}, "/data/img.tif", 2},
        {2, {"tif", "bmp"}, "/d/a.png", 0},
        {2, {"tif", "bmp"}, "/d/noext", 0},
        {0, {"tif", "tif"}, "/d/a.tif", 2},  // the last match wins
    };
    for (const row& r : rows) {
        const strings descriptions(r.extensions.size(), "X");
        EXPECT_EQ(single(r.mode, descriptions, r.extensions, r.file).filter_index, r.index) << r.file;
    }
}

// The proposal is split into name, extension and folder: /data/img.TIF gives img, TIF with its
// case kept, and /data/ with a trailing slash. A pattern such as *.vux stays whole as the name and
// takes the format's extension; a bare name starts in the current folder, and set_initial_dir
// overrides the proposal's folder.
TEST_F(ChooserTest, SingleRunProposesBaseNameInTheFilesFolder) {
    file_dialog_request request = single(2, {"TIFF", "BMP"}, {"tif", "bmp"}, "/data/img.TIF");
    EXPECT_EQ(request.file_name, "img");
    EXPECT_EQ(request.default_extension, "TIF");
    EXPECT_EQ(request.initial_dir, "/data/");

    request = single(0, {"VEK project"}, {"vux"}, "*.vux");
    EXPECT_EQ(request.file_name, "*.vux");
    EXPECT_EQ(request.default_extension, "vux");

    request = single(0, {"TIFF"}, {"tif"}, "bare.tif");
    EXPECT_EQ(request.initial_dir, get_current_dir());

    dlgFile dialog(0, {"TIFF"}, {"tif"});
    dialog.set_initial_dir("/elsewhere/");
    EXPECT_EQ(dialog.get_initial_dir(), "/elsewhere/");
    std::string file = "/data/img.tif";
    dialog.run(file);
    EXPECT_EQ(last().initial_dir, "/elsewhere/");
}

// With a start folder set, every dialog whose caller gives no folder, and
// whose proposed name names none, starts there; a folder of the caller's or
// of the proposed name still wins. Without one the dialogs behave as before.
TEST_F(ChooserTest, DialogsWithoutAFolderOfTheirOwnStartInTheStartFolder) {
    struct row {
        const char* what;
        std::function<void()> open;
        std::string with_start;     // initial_dir with the start folder "/calib/"
        std::string without_start;  // initial_dir without a start folder
    };
    const std::string current = get_current_dir();
    // dlgFile starts a bare name or pattern in the current folder when no start folder is set,
    // while choose_file and choose_format_file leave the folder empty; choose_file with a folder
    // in the name never gets one, as the whole name is proposed.
    const std::vector<row> rows = {
        {"dlgFile, no name",
         [] {
             std::string f;
             dlgFile(dlgFile::save_as, {"PNG"}, {"png"}).run(f);
         },
         "/calib/", ""},
        {"dlgFile, bare name",
         [] {
             std::string f = "a.png";
             dlgFile(dlgFile::export_file, {"PNG"}, {"png"}).run(f);
         },
         "/calib/", current},
        {"dlgFile, pattern",
         [] {
             std::string f = "*.mrk";
             dlgFile(dlgFile::open, {"M"}, {"mrk"}).run(f);
         },
         "/calib/", current},
        {"dlgFile, name in a folder",
         [] {
             std::string f = "/data/a.png";
             dlgFile(dlgFile::save_as, {"PNG"}, {"png"}).run(f);
         },
         "/data/", "/data/"},
        {"dlgFile, its own folder",
         [] {
             dlgFile d(dlgFile::save_as, {"PNG"}, {"png"});
             d.set_initial_dir("/own/");
             std::string f;
             d.run(f);
         },
         "/own/", "/own/"},
        {"dlgFile, several names",
         [] {
             strings names;
             dlgFile(dlgFile::open, {"PNG"}, {"png"}).run(names, "");
         },
         "/calib/", ""},
        {"choose_file, no name",
         [] {
             std::string f;
             choose_file(false, "CSV", "csv", f, "");
         },
         "/calib/", ""},
        {"choose_file, bare name",
         [] {
             std::string f = "d.csv";
             choose_file(false, "CSV", "csv", f, "");
         },
         "/calib/", ""},
        {"choose_file, name in a folder",
         [] {
             std::string f = "/x/d.csv";
             choose_file(false, "CSV", "csv", f, "");
         },
         "", ""},
        {"choose_format_file, pattern",
         [] {
             std::string f = "*.mrk";
             choose_format_file(true, {"M", "N"}, {"mrk", "mpt"}, f, "");
         },
         "/calib/", ""},
        {"choose_image_file",
         [] {
             std::string f;
             choose_image_file(true, f);
         },
         "/calib/", ""},
        {"choose_folder, none",
         [] {
             std::string f;
             choose_folder("", f);
         },
         "/calib/", ""},
        {"choose_folder, given",
         [] {
             std::string f = "/given/";
             choose_folder("", f);
         },
         "/given/", "/given/"},
    };
    // Every dialog is cancelled, so each run only records its request.
    accept = false;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        set_dialog_start_folder("/calib/");
        EXPECT_EQ(get_dialog_start_folder(), "/calib/");
        r.open();
        EXPECT_EQ(last().initial_dir, r.with_start);
        // Clearing the start folder also leaves none set for later tests once the loop ends.
        set_dialog_start_folder("");
        r.open();
        EXPECT_EQ(last().initial_dir, r.without_start);
    }
}

// run writes the chosen name into file only when the hook accepts; after the cancel file keeps
// /out/new.tif from the earlier run.
TEST_F(ChooserTest, SingleRunGivesTheChosenNameOnlyWhenAccepted) {
    dlgFile dialog(0, {"TIFF"}, {"tif"});
    std::string file = "/data/img.tif";
    answer = {"/out/new.tif"};
    EXPECT_TRUE(dialog.run(file));
    EXPECT_EQ(file, "/out/new.tif");

    accept = false;
    EXPECT_FALSE(dialog.run(file));
    EXPECT_EQ(file, "/out/new.tif");
}

// In Open mode the multi-select run replaces the list with every answer and proposes like the
// single run; in Save As only the first answer comes back. set_initial_dir applies to this run
// too, and a cancel leaves the list unchanged.
TEST_F(ChooserTest, MultiRunListsEveryChosenNameInTheMultiSelectModes) {
    answer = {"/d/a.tif", "/d/b.tif"};
    strings names = {"old"};
    dlgFile open_dialog(2, {"TIFF"}, {"tif"});
    ASSERT_TRUE(open_dialog.run(names, "/data/img.tif"));
    EXPECT_EQ(names, answer);
    EXPECT_TRUE(last().multi_select());
    EXPECT_EQ(last().initial_dir, "/data/");  // the proposal's folder, as in the single run
    EXPECT_EQ(last().file_name, "img");
    EXPECT_EQ(last().filter_index, 1);

    dlgFile save_dialog(0, {"TIFF"}, {"tif"});
    names = {"old"};
    ASSERT_TRUE(save_dialog.run(names, "/data/img.tif"));
    EXPECT_EQ(names, strings{"/d/a.tif"});
    save_dialog.set_initial_dir("/elsewhere/");
    save_dialog.run(names, "/data/img.tif");
    EXPECT_EQ(last().initial_dir, "/elsewhere/");

    accept = false;
    names = {"kept"};
    EXPECT_FALSE(open_dialog.run(names, "/data/img.tif"));
    EXPECT_EQ(names, strings{"kept"});
}

// dlgFile(2) starts with no formats; add_format appends in order, so x.dat preselects entry 3
// after Available and PNG, and clear_formats leaves the bare | filter.
TEST_F(ChooserTest, FormatsCanBeReplaced) {
    dlgFile dialog(2);
    EXPECT_TRUE(dialog.get_extensions().empty());
    dialog.add_format("PNG graphics file", "png");
    dialog.add_format("Techplot", "dat");
    std::string file = "x.dat";
    dialog.run(file);
    EXPECT_EQ(last().filter,
              "Available Files (*.png;*.dat)|*.png;*.dat|PNG graphics Files (*.png)|*.png|"
              "Techplot Files (*.dat)|*.dat||");
    EXPECT_EQ(last().filter_index, 3);
    dialog.clear_formats();
    EXPECT_TRUE(dialog.get_descriptions().empty());
    dialog.run(file);
    EXPECT_EQ(last().filter, "|");
}

// Without an owner argument every chooser, dlgFile and choose_folder included, uses the window
// given to set_owner_window; an explicit owner overrides it for that call only.
TEST_F(ChooserTest, DialogsWithoutOwnerUseTheProcessWideOne) {
    EXPECT_EQ(get_owner_window(), nullptr);
    std::string file = "a.csv";
    choose_file(true, "CSV", "csv", file, "");
    EXPECT_EQ(last().owner, nullptr);

    auto main_window = std::make_unique<QWidget>();
    QWidget other;
    set_owner_window(main_window.get());
    EXPECT_EQ(get_owner_window(), main_window.get());
    choose_file(true, "CSV", "csv", file, "");
    EXPECT_EQ(last().owner, main_window.get());
    choose_file(true, "CSV", "csv", file, "", &other);
    EXPECT_EQ(last().owner, &other);
    dlgFile(2).run(file);
    EXPECT_EQ(last().owner, main_window.get());
    std::string folder;
    choose_folder("Pick", folder);
    EXPECT_EQ(last().owner, main_window.get());

    // A closed and deleted main window is never handed out as a parent.
    main_window.reset();
    EXPECT_EQ(get_owner_window(), nullptr);
}

// choose_file offers one format without an Available entry, proposes the whole path as file_name
// with an empty initial_dir and index 0, and writes back the chosen name; on cancel the name
// stays. Its save and open flags, 0x8802 and 0x1800, differ from those of dlgFile's modes.
TEST_F(ChooserTest, ChooseFileOffersOneFormatAndProposesTheWholeName) {
    std::string file = "/p/x/out.csv";
    answer = {"/p/y/new.csv"};
    ASSERT_TRUE(choose_file(false, "Comma separated value (CSV)", "csv", file, "Export"));
    EXPECT_EQ(file, "/p/y/new.csv");
    const file_dialog_request& request = last();
    EXPECT_EQ(request.dialog, kind::save);
    EXPECT_EQ(request.flags, 0x8802u);
    EXPECT_EQ(request.filter, "Comma separated value (CSV) Files (*.csv)|*.csv||");
    EXPECT_EQ(request.filter_index, 0);
    EXPECT_EQ(request.file_name, "/p/x/out.csv");
    EXPECT_EQ(request.initial_dir, "");
    EXPECT_EQ(request.default_extension, "csv");
    EXPECT_EQ(request.title, "Export");

    accept = false;
    file = "/p/x/out.clb";
    EXPECT_FALSE(choose_file(true, "Calibration Project file", "clb", file, ""));
    EXPECT_EQ(file, "/p/x/out.clb");
    EXPECT_EQ(last().dialog, kind::open);
    EXPECT_EQ(last().flags, 0x1800u);
    EXPECT_EQ(last().title, "");
}

// When the given name is an existing folder the dialog opens in it with no name and no default
// extension; otherwise the whole name is proposed with an empty folder. Open offers the Available
// entry with index 0; a save with one format offers only that format.
TEST_F(ChooserTest, ChooseFormatFileOpensInAFolderOrProposesTheName) {
    lumeter_test::temp_dir dir;
    const std::string folder = dir.path().string();
    std::string file = folder;
    choose_format_file(true, {"Markers", "Markers v.2.52"}, {"mrk", "mpt"}, file, "");
    EXPECT_EQ(last().initial_dir, folder);
    EXPECT_EQ(last().file_name, "");
    EXPECT_EQ(last().default_extension, "");
    EXPECT_EQ(last().filter,
              "Available Files (*.mrk;*.mpt)|*.mrk;*.mpt|Markers Files (*.mrk)|*.mrk|"
              "Markers v.2.52 Files (*.mpt)|*.mpt||");
    EXPECT_EQ(last().filter_index, 0);
    EXPECT_EQ(last().flags, 0x1800u);

    file = dir.file("new.mrk");
    choose_format_file(false, {"Markers"}, {"mrk"}, file, "Save markers");
    EXPECT_EQ(last().file_name, dir.file("new.mrk"));
    EXPECT_EQ(last().initial_dir, "");
    EXPECT_EQ(last().default_extension, "mrk");
    EXPECT_EQ(last().filter, "Markers Files (*.mrk)|*.mrk||");
    EXPECT_EQ(last().flags, 0x8802u);
    EXPECT_EQ(last().title, "Save markers");
}

// Image markers offer mrk, mpt and inm, geometry markers mrk and apm; the save takes its default
// extension from the proposed name, apm here.
TEST_F(ChooserTest, MarkerChoosersOfferTheirFormats) {
    std::string file = "/m/set.mpt";
    answer = {"/m/other.inm"};
    ASSERT_TRUE(choose_image_markers_file(true, file));
    EXPECT_EQ(file, "/m/other.inm");
    EXPECT_EQ(last().filter,
              "Available Files (*.mrk;*.mpt;*.inm)|*.mrk;*.mpt;*.inm|"
              "Standard Image Markers Files (*.mrk)|*.mrk|Standard Image Markers v.2.52 Files (*.mpt)|*.mpt|"
              "Standard Image Markers v.2.00 Files (*.inm)|*.inm||");
    EXPECT_EQ(last().title, "");
    EXPECT_EQ(last().dialog, kind::open);

    file = "/m/geo.apm";
    ASSERT_TRUE(choose_geometry_markers_file(false, file));
    EXPECT_EQ(last().filter,
              "Available Files (*.mrk;*.apm)|*.mrk;*.apm|Geometry Markers Files (*.mrk)|*.mrk|"
              "Geometry Markers v.2.52 Files (*.apm)|*.apm||");
    EXPECT_EQ(last().dialog, kind::save);
    EXPECT_EQ(last().default_extension, "apm");
}

// choose_folder asks for a folder dialog that starts at the given folder and returns the folder
// picked; a cancel keeps the last value.
TEST_F(ChooserTest, ChooseFolder) {
    std::string folder = "/start";
    answer = {"/picked/folder"};
    ASSERT_TRUE(choose_folder("Images folder", folder));
    EXPECT_EQ(folder, "/picked/folder");
    EXPECT_EQ(last().dialog, kind::folder);
    EXPECT_EQ(last().title, "Images folder");
    EXPECT_EQ(last().initial_dir, "/start");

    accept = false;
    EXPECT_FALSE(choose_folder("Images folder", folder));
    EXPECT_EQ(folder, "/picked/folder");
}

class ImageChooserTest : public ChooserTest {
protected:
    // Registers the 2D image plug-ins once for the suite; the image choosers build their formats
    // from them.
    static void SetUpTestSuite() { vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR); }

    // flat alternates description and extension, as the tests pass the plug-in manager's lists; an
    // unpaired last item is ignored because the loop needs i + 1 in range.
    static std::string filter_of(const strings& flat, bool available) {
        strings descriptions, extensions;
        for (size_t i = 0; i + 1 < flat.size(); i += 2) {
            descriptions.push_back(flat[i]);
            extensions.push_back(flat[i + 1]);
        }
        return make_filter_text(descriptions, extensions, available);
    }
};

// Reading offers the read formats with an Available entry and writing the write formats.
// choose_image_files follows the same rule for each mode and returns both answers only where the
// request is multi-select.
TEST_F(ImageChooserTest, ImageFileChoosersOfferThePlugInFormats) {
    const strings readable = vek::get_2dio().getSupportedExtensionsRead();
    const strings writable = vek::get_2dio().getSupportedExtensionsWrite();
    ASSERT_GE(readable.size(), 4u);
    ASSERT_GE(writable.size(), 4u);

    std::string file = "/img/a.tif";
    ASSERT_TRUE(choose_image_file(true, file));
    EXPECT_EQ(last().filter, filter_of(readable, true));
    EXPECT_NE(last().filter.find("|TIFF Files (*.tif)|*.tif|"), std::string::npos);
    EXPECT_EQ(last().dialog, kind::open);
    file = "/img/a.png";
    ASSERT_TRUE(choose_image_file(false, file));
    EXPECT_EQ(last().filter, filter_of(writable, true));
    EXPECT_EQ(last().dialog, kind::save);

    struct row {
        int mode;
        const strings& formats;
        bool available;
    } rows[] = {
        {0, writable, false}, {5, writable, false}, {2, readable, true}, {3, readable, true}, {4, readable, true}};
    for (const row& r : rows) {
        strings names;
        answer = {"/img/x.tif", "/img/y.tif"};
        ASSERT_TRUE(choose_image_files(r.mode, names, "/img/a.tif")) << r.mode;
        EXPECT_EQ(last().mode, r.mode);
        EXPECT_EQ(last().filter, filter_of(r.formats, r.available)) << r.mode;
        EXPECT_EQ(names.size(), last().multi_select() ? 2u : 1u);
    }
}

// Modes 1, 6 and -1 have no image format list, so choose_image_files throws a FileError with the
// fields checked here before any dialog is asked for, and names keeps its content.
TEST_F(ImageChooserTest, ImageFilesInAModeWithoutFormatsThrowBeforeAnyDialog) {
    for (int mode : {1, 6, -1}) {
        strings names = {"kept"};
        try {
            choose_image_files(mode, names, "/img/a.tif");
            ADD_FAILURE() << "no error for mode " << mode;
        } catch (const vek::FileError& e) {
            EXPECT_STREQ(e.msg, "File error!");
            EXPECT_STREQ(e.file, "dlgFile");
            EXPECT_EQ(e.line, 448);
            EXPECT_EQ(e.code, 4);
        }
        EXPECT_EQ(names, strings{"kept"});
    }
    EXPECT_TRUE(requests.empty());
}

// The toolkit's own dialog, driven as a user would.
class RealDialogTest : public ::testing::Test {
protected:
    // Passing nullptr removes the hook so the real QFileDialog is shown. root is made canonical so
    // it matches the folder paths the dialog reports, and the three files and the sub folder give
    // it names to select.
    void SetUp() override {
        previous_ = set_file_chooser_hook(nullptr);
        root = fs::canonical(dir.path()).string();
        for (const char* name : {"a.tif", "b.tif", "c.bmp"}) lumeter_test::write_file(root + "/" + name, "x");
        fs::create_directory(root + "/sub");
    }
    void TearDown() override { set_file_chooser_hook(previous_); }

    // Runs body on the file dialog once it is shown; a dialog left open is
    // cancelled, and a message box it opens is closed, so that a failed check
    // cannot hang the suite.
    void when_shown(std::function<void(QFileDialog&)> body) {
        // Parented to the application so it outlives this call; every 50 ms it rejects any message
        // box, which would otherwise block the modal loop.
        auto* watch = new QTimer(QApplication::instance());
        QObject::connect(watch, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "unexpected message: " << box->text().toStdString();
                box->reject();
            }
        });
        watch->start(50);
        // The zero-delay shot runs only once the caller's run() has entered the dialog's modal
        // loop, after this function returns. stop deletes the watch when the body ends, whatever
        // path it takes.
        QTimer::singleShot(0, [body, watch] {
            const std::unique_ptr<QTimer> stop(watch);
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no file dialog is shown";
                return;
            }
            body(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
    }

    // Types a name into the dialog and presses Return, as a user would.
    static void type_and_accept(QFileDialog& d, const QString& name) {
        auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        // The dialog reads a typed name only from an edit that has the focus.
        QApplication::setActiveWindow(&d);
        edit->setFocus();
        // selectAll makes the typed text replace the proposed name rather than add to it.
        edit->selectAll();
        QTest::keyClicks(edit, name);
        // The name completer may pop up over a name that exists; a user
        // closes it before pressing Return.
        if (QCompleter* completer = edit->completer()) completer->popup()->hide();
        QTest::keyClick(edit, Qt::Key_Return);
    }

    lumeter_test::temp_dir dir;
    std::string root;

private:
    file_chooser_hook previous_;
};

// The toolkit shows the combined entry with spaces between patterns. a.tif preselects the TIFF
// entry, the folder and default suffix come from the proposal, and typing b.tif returns its full
// path.
TEST_F(RealDialogTest, OpenDialogShowsFiltersFolderAndPreselection) {
    dlgFile dialog(dlgFile::open, {"TIFF", "BMP"}, {"tif", "bmp"});
    std::string file = root + "/a.tif";
    when_shown([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Open");
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(d.nameFilters(),
                  QStringList({"Available Files (*.tif *.bmp)", "TIFF Files (*.tif)", "BMP Files (*.bmp)"}));
        EXPECT_EQ(d.selectedNameFilter(), "TIFF Files (*.tif)");
        EXPECT_EQ(d.directory().absolutePath().toStdString(), root);
        EXPECT_EQ(d.defaultSuffix(), "tif");
        type_and_accept(d, "b.tif");
    });
    ASSERT_TRUE(dialog.run(file));
    EXPECT_EQ(file, root + "/b.tif");
}

// Import allows several existing files; typing quoted names selects both, returned as full paths.
TEST_F(RealDialogTest, OpenDialogReturnsSeveralNames) {
    dlgFile dialog(dlgFile::import, {"TIFF", "BMP"}, {"tif", "bmp"});
    strings names;
    when_shown([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Import");
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(d.directory().absolutePath().toStdString(), root);  // the proposal's folder
        type_and_accept(d, "\"a.tif\" \"c.bmp\"");
    });
    ASSERT_TRUE(dialog.run(names, root + "/a.tif"));
    EXPECT_EQ(names, strings({root + "/a.tif", root + "/c.bmp"}));
}

// Moving the type combo down one entry selects BMP, which also changes the default suffix, so the
// bare name picture is saved as picture.bmp. The format 1 counts from the first format, since Save
// As has no Available entry.
TEST_F(RealDialogTest, SaveDialogAppendsTheExtensionOfTheChosenFormat) {
    dlgFile dialog(dlgFile::save_as, {"TIFF", "BMP"}, {"tif", "bmp"});
    std::string file = root + "/a.tif";
    when_shown([&](QFileDialog& d) {
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(d.nameFilters(), QStringList({"TIFF Files (*.tif)", "BMP Files (*.bmp)"}));
        auto* types = d.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        EXPECT_EQ(d.selectedNameFilter(), "BMP Files (*.bmp)");
        EXPECT_EQ(d.defaultSuffix(), "bmp");
        type_and_accept(d, "picture");
    });
    int format = -1;
    ASSERT_TRUE(dialog.run(file, &format));
    EXPECT_EQ(file, root + "/picture.bmp");
    EXPECT_EQ(format, 1);  // the dialog tells the filter left selected
}

// A bare proposed name leaves the extension to add to the format chosen.
TEST_F(RealDialogTest, SetDefaultExtensionLetsTheFilterAddItsOwn) {
    dlgFile dialog(dlgFile::save_as, {"Comma Separated", "TAB Separated"}, {"csv", "txt"});
    // With no proposed name set_default_extension supplies the first suffix; the folder is set by
    // hand because an empty proposal has none.
    dialog.set_default_extension("csv");
    std::string file;
    when_shown([&](QFileDialog& d) {
        EXPECT_EQ(d.defaultSuffix(), "csv");
        auto* types = d.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        EXPECT_EQ(d.defaultSuffix(), "txt");
        d.setDirectory(QString::fromStdString(root));
        type_and_accept(d, "profile");
    });
    int format = -1;
    ASSERT_TRUE(dialog.run(file, &format));
    EXPECT_EQ(file, root + "/profile.txt");
    EXPECT_EQ(format, 1);
}

// A name typed without an extension gets the one of the filter selected,
// also where the proposal has none to give (the folder's own dot does not
// count); a name that has an extension keeps it, whatever its letter case.
// The multi-selection run opens in the proposal's folder as the single one
// does.
TEST_F(RealDialogTest, SaveDialogGivesABareNameTheSelectedFiltersExtension) {
    fs::create_directory(root + "/run.2");
    const struct {
        bool multi;
        strings descriptions, extensions;
        std::string proposal;  // below root
        const char* typed;
        std::string chosen;  // below root
    } rows[] = {
        {false, {"TIFF"}, {"tif"}, "/p_Cp", "picture", "/picture.tif"},
        {false, {"TIFF", "BMP"}, {"tif", "bmp"}, "/p_Cp", "picture", "/picture.tif"},
        {false, {"Comma Separated"}, {"csv"}, "/up", "UP.CSV", "/UP.CSV"},
        {false, {"TIFF"}, {"tif"}, "/run.2/p_Cp", "picture", "/run.2/picture.tif"},
        {true, {"TIFF", "BMP"}, {"tif", "bmp"}, "/sub/p_Cp", "picture", "/sub/picture.tif"},
        {true, {"TIFF"}, {"tif"}, "/run.2/p_Cp", "p_Cp", "/run.2/p_Cp.tif"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.proposal + " " + r.typed);
        dlgFile dialog(dlgFile::save_as, r.descriptions, r.extensions);
        // get_abs_dir gives the proposal's folder with a trailing slash, so one is appended to the
        // dialog's path before comparing.
        const std::string folder = get_abs_dir(root + r.proposal);
        when_shown([&](QFileDialog& d) {
            EXPECT_EQ(d.directory().absolutePath().toStdString() + "/", folder);
            type_and_accept(d, r.typed);
        });
        strings names;
        std::string file = root + r.proposal;
        // The multi run takes the proposal as an argument and fills names; the single run writes
        // back into file, wrapped into names so both compare the same way.
        if (r.multi) {
            ASSERT_TRUE(dialog.run(names, file));
        } else {
            ASSERT_TRUE(dialog.run(file));
            names = {file};
        }
        EXPECT_EQ(names, strings{root + r.chosen});
    }
}

// Rejecting the dialog makes choose_file return false with the name unchanged; a CSV save sets csv
// as the default suffix.
TEST_F(RealDialogTest, CancelKeepsTheName) {
    std::string file = root + "/report.csv";
    when_shown([](QFileDialog& d) {
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(d.defaultSuffix(), "csv");
        d.reject();
    });
    EXPECT_FALSE(choose_file(false, "Comma separated value (CSV)", "csv", file, ""));
    EXPECT_EQ(file, root + "/report.csv");
}

// The single format appears without an Available entry, and the bare name summary gets .csv.
TEST_F(RealDialogTest, OneFormatSaveAppendsItsExtension) {
    std::string file = root + "/report.csv";
    when_shown([](QFileDialog& d) {
        EXPECT_EQ(d.nameFilters(), QStringList({"Comma separated value (CSV) Files (*.csv)"}));
        type_and_accept(d, "summary");
    });
    ASSERT_TRUE(choose_file(false, "Comma separated value (CSV)", "csv", file, "Save"));
    EXPECT_EQ(file, root + "/summary.csv");
}

// choose_folder shows directories only; the typed full path of sub comes back without a trailing
// slash.
TEST_F(RealDialogTest, FolderBrowserShowsFoldersOnly) {
    std::string folder = root;
    when_shown([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Images");
        EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(d.testOption(QFileDialog::ShowDirsOnly));
        type_and_accept(d, QString::fromStdString(root + "/sub"));
    });
    ASSERT_TRUE(choose_folder("Images", folder));
    EXPECT_EQ(folder, root + "/sub");
}

// The run tells which format's filter was selected: entries count from the
// formats, after the entry of all formats where the mode offers one; an
// unanswered dialog leaves the filter preselected by the proposed name.
TEST_F(ChooserTest, RunTellsTheSelectedFormat) {
    const strings descriptions{"Comma Separated", "TAB Separated", "Techplot"};
    const strings extensions{"csv", "txt", "dat"};
    const struct {
        int mode;
        int filter;
        std::string file;
        int format;
    } rows[] = {
        {dlgFile::save_as, 1, "", 0},       {dlgFile::save_as, 3, "", 2},
        {dlgFile::save_as, 0, "", -1},      {dlgFile::save_as, 4, "", -1},
        {dlgFile::open, 1, "", -1},         {dlgFile::open, 2, "", 0},
        {dlgFile::open, 4, "", 2},          {dlgFile::save_as, -1, "/d/a.txt", 1},
        {dlgFile::save_as, -1, "/d/a", -1},
    };
    // filter -1 keeps the preselection. In Save As entries 1 and 3 map to formats 0 and 2, while 0
    // and 4 lie outside the formats and give -1. In Open entry 1 is Available Files and gives -1,
    // and 2 and 4 map to 0 and 2. Unanswered, /d/a.txt preselects TAB Separated (1) and /d/a,
    // without extension, gives -1.
    for (const auto& r : rows) {
        filter = r.filter;
        dlgFile dialog(r.mode, descriptions, extensions);
        std::string file = r.file;
        // Starts at 99 so each row proves that run writes format, -1 included.
        int format = 99;
        ASSERT_TRUE(dialog.run(file, &format));
        EXPECT_EQ(format, r.format) << "mode " << r.mode << " filter " << r.filter << " file " << r.file;
    }
}

}  // namespace
