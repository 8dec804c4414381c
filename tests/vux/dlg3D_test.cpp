/*
 * Tests the mesh page dlg3D and the result page dlgResultant on a vuxStr whose names are held
 * absolute but shown relative to the project file. Through the DialogTest fixture, text is typed
 * into edits, chooser clicks are answered from queued names and recorded as requests, and the
 * struct is checked after hiding and after OnCancel, which brings back the values it held when the
 * page was built. The cases check which formats each chooser offers, the folder and name it opens
 * with, and which controls a read-only page disables.
 */
#include "dialogs/dlg3D.h"

#include <QLabel>

#include <filesystem>

#include "dialog_test_support.h"
#include "plugin3d_manager.h"

namespace {

using lumeter_test::DialogTest;
using strings = std::vector<std::string>;

class MeshAndResultPages : public DialogTest {
protected:
    // Loads the 3dio plugins once for the whole suite, from the test-plugins folder beside
    // LUMETER_TEST_PLUGIN_DIR.
    static void SetUpTestSuite() {
        vek::get_3dio();
        vek::get_3dio().load("*.3dio", std::string(LUMETER_TEST_PLUGIN_DIR) + "/../test-plugins");
    }
    void SetUp() override {
        DialogTest::SetUp();
        // The project sits at dir/p.vux, so the absolute names below are shown relative to dir,
        // e.g. img/model.lmf.
        str.file = project;
        str.mesh_file = dir.file("img/model.lmf");
        str.Cp_file = dir.file("cp.tif");
        str.T_mark_file = dir.file("img/t.mrk");
    }
    // True when the filter of the request'th chooser lists the extension between bars, e.g.
    // "|*.lmf|".
    bool offered(size_t request, const std::string& extension) const {
        return requests.at(request).filter.find("|*." + extension + "|") != std::string::npos;
    }
    vek::vuxStr str;
};

TEST_F(MeshAndResultPages, TheMeshPageShowsRelativeStoresAbsoluteAndCancelRestores) {
    const vek::vuxStr before = str;
    // The second argument is the read-only flag; false leaves the controls editable.
    dlg3D page(str, false);
    page.show();
    EXPECT_EQ(page.windowTitle(), "Mesh Files");
    EXPECT_EQ(find<QLabel>(page, "headline")->text(), "Mesh Files and Parameters");
    EXPECT_EQ(shown_text(page, "mesh_file_edit"), "img/model.lmf");
    EXPECT_EQ(shown_text(page, "field_3d_file_edit"), "");
    type(page, "wind_on_mesh_file_edit", "img/on.lmf");
    type(page, "image_mark_file_edit", "nofolder/std.mrk");
    // Hiding stores the typed names, made absolute against the project folder.
    page.hide();
    EXPECT_EQ(str.wind_on_mesh_file, dir.file("img/on.lmf"));
    EXPECT_EQ(str.image_mark_file, dir.file("nofolder/std.mrk"));  // a missing folder is kept
    page.show();
    // Cancelling after a re-show still undoes what the hide stored.
    page.OnCancel();
    EXPECT_EQ(str, before);
}

TEST_F(MeshAndResultPages, MeshChoosersKeepTheFirstNameAndTheFieldChooserOffersFieldFormatsOnly) {
    dlg3D page(str, false);
    page.show();
    // Three names are answered; the chooser keeps only the first.
    answer_next({dir.file("img/one.lmf"), dir.file("img/two.lmf"), dir.file("img/three.lmf")});
    QTest::mouseClick(button(page, "mesh_file_button"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, dlgFile::open);
    EXPECT_EQ(str.mesh_file, dir.file("img/one.lmf"));
    EXPECT_EQ(shown_text(page, "mesh_file_edit"), "img/one.lmf");
    for (const char* ext : {"lmf", "lmm", "grd", "tri", "rdo"}) EXPECT_TRUE(offered(0, ext)) << ext;

    answer_next({dir.file("f.lmf")});
    QTest::mouseClick(button(page, "field_3d_file_button"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(str.field_3d_file, dir.file("f.lmf"));
    // The field chooser offers lmf, grd and rdo but leaves out lmm and tri, which the mesh chooser
    // offers.
    for (const char* ext : {"lmf", "grd", "rdo"}) EXPECT_TRUE(offered(1, ext)) << ext;
    for (const char* ext : {"lmm", "tri"}) EXPECT_FALSE(offered(1, ext)) << ext;

    // No answer is queued, so the hook returns false and the name stays empty, while the request
    // is still recorded with its filter.
    QTest::mouseClick(button(page, "wind_on_mesh_file_button"), Qt::LeftButton);  // cancelled
    for (const char* ext : {"lmm", "tri"}) EXPECT_TRUE(offered(2, ext)) << ext;
    EXPECT_EQ(str.wind_on_mesh_file, "");

    answer_next({dir.file("geo.apm")});
    QTest::mouseClick(button(page, "mesh_mark_file_button"), Qt::LeftButton);
    EXPECT_TRUE(offered(3, "apm"));
    EXPECT_EQ(shown_text(page, "mesh_mark_file_edit"), "geo.apm");
    answer_next({dir.file("std.inm")});
    QTest::mouseClick(button(page, "image_mark_file_button"), Qt::LeftButton);
    EXPECT_TRUE(offered(4, "inm"));
    EXPECT_EQ(str.image_mark_file, dir.file("std.inm"));
}

// Names held relative to the project file: the choosers open in their
// folder, not in the current directory.
TEST_F(MeshAndResultPages, ChoosersOpenInTheFolderOfTheNameTakenAgainstTheProject) {
    // Relative names, to be taken against the project file's folder.
    str.mesh_file = "img/model.lmf";
    str.image_mark_file = "img/std.mrk";
    str.Cp_file = "cp.tif";
    // The working directory is moved into img, where these relative names would point elsewhere.
    std::filesystem::current_path(dir.path() / "img");
    dlg3D mesh(str, false);
    mesh.show();
    QTest::mouseClick(button(mesh, "mesh_file_button"), Qt::LeftButton);
    QTest::mouseClick(button(mesh, "image_mark_file_button"), Qt::LeftButton);
    QTest::mouseClick(button(mesh, "wind_on_mesh_file_button"), Qt::LeftButton);  // no name yet
    dlgResultant result(str, false);
    result.show();
    QTest::mouseClick(button(result, "Cp_file_button"), Qt::LeftButton);
    QTest::mouseClick(button(result, "T_file_button"), Qt::LeftButton);  // no name yet
    ASSERT_EQ(requests.size(), 5u);
    // The mesh chooser gets the folder and the bare name, model without its extension; the mark
    // and Cp choosers get the full absolute name.
    EXPECT_EQ(requests[0].initial_dir, dir.file("img/"));
    EXPECT_EQ(requests[0].file_name, "model");
    EXPECT_EQ(requests[1].file_name, dir.file("img/std.mrk"));
    // With no name yet, the chooser opens in the project folder, with a trailing slash.
    EXPECT_EQ(requests[2].initial_dir, dir.path().string() + "/");
    EXPECT_EQ(requests[2].file_name, "");
    EXPECT_EQ(requests[3].file_name, dir.file("cp.tif"));
    EXPECT_EQ(requests[4].initial_dir, dir.path().string() + "/");
    EXPECT_EQ(requests[4].file_name, "");
    // No chooser was answered, so the relative names stay as they were.
    EXPECT_EQ(str.mesh_file, "img/model.lmf");
    EXPECT_EQ(str.Cp_file, "cp.tif");
    EXPECT_EQ(str.wind_on_mesh_file, "");
    EXPECT_EQ(str.T_file, "");
}

TEST_F(MeshAndResultPages, TheResultPageShowsTwelveNamesAndCancelRestoresThem) {
    const vek::vuxStr before = str;
    dlgResultant page(str, false);
    page.show();
    EXPECT_EQ(page.windowTitle(), " Resultant Files");
    EXPECT_EQ(find<QLabel>(page, "images_headline")->text(), "Resultant Image's Files");
    EXPECT_EQ(find<QLabel>(page, "markers_headline")->text(), "Resultant Marker's Files");
    // Six image and six marker names, each in an edit of its own.
    EXPECT_EQ(page.findChildren<QLineEdit*>().size(), 12);
    EXPECT_EQ(shown_text(page, "Cp_file_edit"), "cp.tif");
    EXPECT_EQ(shown_text(page, "T_mark_file_edit"), "img/t.mrk");
    type(page, "Pressure_file_edit", "img/p.tif");
    answer_next({dir.file("img/ti.mpt")});
    QTest::mouseClick(button(page, "Irefe_IT_mark_file_button"), Qt::LeftButton);
    EXPECT_TRUE(offered(0, "mpt"));
    EXPECT_EQ(str.Pressure_file, dir.file("img/p.tif"));  // stored before the chooser ran
    EXPECT_EQ(str.Irefe_IT_mark_file, dir.file("img/ti.mpt"));
    page.OnCancel();
    EXPECT_EQ(str, before);
    // Cancelling also clears the edit, not only the struct.
    EXPECT_EQ(shown_text(page, "Pressure_file_edit"), "");
}

TEST_F(MeshAndResultPages, ReadOnlyMeshPageDisablesItsButtonsTheResultPageKeepsThem) {
    dlg3D mesh(str, true);
    mesh.show();
    // The read-only mesh page disables every edit and every button.
    for (QLineEdit* e : mesh.findChildren<QLineEdit*>()) EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
    for (QPushButton* b : mesh.findChildren<QPushButton*>()) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

    dlgResultant result(str, true);
    result.show();
    // The read-only result page disables its edits, but its buttons still work: a chosen name is
    // stored, and hiding keeps it.
    for (QLineEdit* e : result.findChildren<QLineEdit*>())
        EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
    answer_next({dir.file("img/ratio.tif")});
    QTest::mouseClick(button(result, "Irefe_Isens_file_button"), Qt::LeftButton);
    EXPECT_EQ(str.Irefe_Isens_file, dir.file("img/ratio.tif"));
    result.hide();
    EXPECT_EQ(str.Irefe_Isens_file, dir.file("img/ratio.tif"));
}

}  // namespace
