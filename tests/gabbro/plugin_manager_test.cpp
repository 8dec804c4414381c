// The plug-in manager and the 2-D registry: which folder modules come from,
// which modules are taken, the format lists, dispatch by extension and the
// atomic replacement of written files.
#include "plugin_manager.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>

#include "first_use_fork.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using lumeter_test::log_capture;
using lumeter_test::temp_dir;

const std::string plugin_dir = LUMETER_TEST_PLUGIN_DIR;
// Modules that only the tests load: a_probe (working), future (interface
// version 2), null_table (no table), plain (no interface at all).
const std::string probe_dir = (fs::path(LUMETER_TEST_PLUGIN_DIR).parent_path() / "test-plugins").string();
// Modules broken in ways that show only as they load or are used (see
// gabbro/plugins/test/probe_2dio.cpp), and a library that one of them needs.
const std::string broken_dir = probe_dir + "/broken";

std::vector<std::string> names(const std::vector<std::string>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(fs::path(f).filename().string());
    return out;
}

bool logged(const log_capture& log, const std::string& part) {
    for (const vek::log_entry& e : log.records())
        if (e.level <= 2 && e.text.find(part) != std::string::npos) return true;
    return false;
}

// An image of one row.
vek::raw_image one_row(std::vector<float> values) {
    vek::raw_image raw;
    raw.width = int(values.size());
    raw.height = 1;
    raw.values = std::move(values);
    return raw;
}

// Changes the current directory for the lifetime of the object.
class current_dir {
public:
    explicit current_dir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~current_dir() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(PluginManager, DefaultFolderIsPluginsBesideTheExecutable) {
    const std::string folder = vek::plugin_manager::default_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::path(folder).is_absolute());
    EXPECT_EQ(fs::path(folder).filename(), "plugins");
    EXPECT_TRUE(fs::equivalent(folder, plugin_dir));  // the test programs live in the build's bin folder
}

TEST(PluginManager, LoadsTheShippedModulesOnce) {
    vek::plugin_manager m;
    EXPECT_EQ(m.load("*.2dio", plugin_dir), 2u);
    EXPECT_EQ(names(m.module_files()), (std::vector<std::string>{"qimage.2dio", "tiff.2dio"}));
    // Again, by the same name, through a link to the folder, and by default.
    temp_dir dir;
    fs::create_directory_symlink(plugin_dir, dir.path() / "link");
    EXPECT_EQ(m.load("*.2dio", plugin_dir), 0u);
    EXPECT_EQ(m.load("*.2dio", dir.file("link")), 0u);
    EXPECT_EQ(m.load("*.2dio"), 0u);
    EXPECT_EQ(m.module_files().size(), 2u);
}

TEST(PluginManager, FormatListsArePairsInLoadOrder) {
    vek::plugin_manager m;
    m.load("*.2dio", plugin_dir);
    vek::Plug2DIO registry(m);
    const std::vector<std::string> expected{"PNG", "png", "BMP", "bmp", "TIFF", "tif", "TIFF", "tiff"};
    EXPECT_EQ(registry.getSupportedExtensionsRead(), expected);
    EXPECT_EQ(registry.getSupportedExtensionsWrite(), expected);
}

TEST(PluginManager, PatternChoosesTheModules) {
    vek::plugin_manager m;
    EXPECT_EQ(m.load("tiff.*", plugin_dir), 1u);
    EXPECT_EQ(names(m.module_files()), std::vector<std::string>{"tiff.2dio"});
    EXPECT_EQ(m.load("*.so", plugin_dir), 0u);
}

TEST(PluginManager, BrokenModulesAreSkippedWithALogRecord) {
    temp_dir dir;
    lumeter_test::write_file(dir.file("junk.2dio"), "this is not a shared object");
    for (const char* name : {"a_probe.2dio", "future.2dio", "null_table.2dio", "plain.2dio"})
        fs::copy_file(fs::path(probe_dir) / name, dir.path() / name);

    vek::plugin_manager m;
    log_capture log;
    EXPECT_EQ(m.load("*.2dio", dir.path().string()), 1u);
    EXPECT_EQ(names(m.module_files()), std::vector<std::string>{"a_probe.2dio"});
    for (const char* name : {"junk.2dio", "future.2dio", "null_table.2dio", "plain.2dio"})
        EXPECT_TRUE(logged(log, name)) << name << ::testing::PrintToString(log.texts());
    EXPECT_TRUE(logged(log, "interface version 2"));
}

// A module that starts a helper process while it is being loaded forks while
// the loading thread holds the load lock itself: the fork and the load go on.
TEST(PluginManager, AModuleThatStartsAProcessWhileItIsLoadedIsLoaded) {
    const std::string outcome = lumeter_test::run_bounded(
        [] {
            vek::plugin_manager m;
            return m.load("fork_at_load.2dio", probe_dir) == 1 && m.module_files().size() == 1 ? 0 : 1;
        },
        20);
    EXPECT_EQ(outcome, "ok");
}

// Module files that cannot be loaded safely (cut short, as by an interrupted
// copy, or built for another machine) beside good ones: each is skipped with
// a record naming it, and the good ones still register.
TEST(PluginManager, ModulesThatCannotBeLoadedSafelyAreSkippedWithALogRecord) {
    temp_dir dir;
    for (const char* name : {"qimage.2dio", "tiff.2dio"}) fs::copy_file(fs::path(plugin_dir) / name, dir.path() / name);
    fs::copy_file(fs::path(probe_dir) / "a_probe.2dio", dir.path() / "a_probe.2dio");
    const std::vector<std::string> bad =
        lumeter_test::write_unloadable_modules(dir.file("tiff.2dio"), dir.path().string(), "2dio");

    vek::plugin_manager m;
    log_capture log;
    EXPECT_EQ(m.load("*.2dio", dir.path().string()), 3u);
    EXPECT_EQ(names(m.module_files()), (std::vector<std::string>{"a_probe.2dio", "qimage.2dio", "tiff.2dio"}));
    for (const std::string& name : bad) EXPECT_TRUE(logged(log, name)) << name << ::testing::PrintToString(log.texts());
    vek::Plug2DIO registry(m);
    EXPECT_TRUE(registry.can_read("x.tif"));
    EXPECT_TRUE(registry.can_read("x.png"));
}

// Whole modules in forms other tools leave are loaded: marked for GNU/Linux,
// and with no section headers at all, the file ending with its last segment.
TEST(PluginManager, WholeModulesWithoutSectionHeadersOrOfAnotherSystemMarkLoad) {
    const std::string whole = lumeter_test::read_file((fs::path(probe_dir) / "a_probe.2dio").string());
    ElfW(Ehdr) header;
    ASSERT_GE(whole.size(), sizeof header);
    std::memcpy(&header, whole.data(), sizeof header);
    std::size_t end = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
    ElfW(Ehdr) gnu = header;
    gnu.e_ident[EI_OSABI] = ELFOSABI_GNU;
    ElfW(Ehdr) no_sections = header;
    no_sections.e_shoff = 0;
    no_sections.e_shnum = 0;
    no_sections.e_shstrndx = SHN_UNDEF;
    const struct {
        const char* name;
        const ElfW(Ehdr) & header;
        std::size_t size;
    } rows[] = {{"gnu.2dio", gnu, whole.size()}, {"no_sections.2dio", no_sections, end}};
    for (const auto& row : rows) {
        temp_dir dir;
        std::string bytes = whole.substr(0, row.size);
        std::memcpy(&bytes[0], &row.header, sizeof row.header);
        lumeter_test::write_file(dir.file(row.name), bytes);
        vek::plugin_manager m;
        log_capture log;
        EXPECT_EQ(m.load("*.2dio", dir.path().string()), 1u) << row.name << ::testing::PrintToString(log.texts());
    }
}

// Modules that break only as they load or describe themselves, each named to
// come before the sound ones: each is skipped with a record naming its file,
// every other module registers and a TIFF still reads.
TEST(PluginManager, AnyModuleThatBreaksAsItLoadsIsSkippedAndTheOthersLoad) {
    const struct {
        const char* module;  // in broken_dir
        const char* as;      // its name in the plug-ins folder
        const char* record;  // part of the record that says why
    } rows[] = {
        {"throw_describe.2dio", "abad.2dio", "the probe throws describing itself"},
        {"throw_version.2dio", "abad_version.2dio", "the probe throws telling its version"},
        {"crash_at_load.2dio", "acrash.2dio", "dies while it loads"},
        {"throw_at_load.2dio", "athrow.2dio", "dies while it loads"},
    };
    for (const auto& row : rows) {
        temp_dir dir;
        fs::copy_file(fs::path(broken_dir) / row.module, dir.path() / row.as);
        for (const char* name : {"qimage.2dio", "tiff.2dio"})
            fs::copy_file(fs::path(plugin_dir) / name, dir.path() / name);

        vek::plugin_manager m;
        log_capture log;
        EXPECT_EQ(m.load("*.2dio", dir.path().string()), 2u) << row.module;
        EXPECT_EQ(names(m.module_files()), (std::vector<std::string>{"qimage.2dio", "tiff.2dio"})) << row.module;
        EXPECT_TRUE(logged(log, dir.file(row.as))) << row.module << ::testing::PrintToString(log.texts());
        EXPECT_TRUE(logged(log, row.record)) << row.module << ::testing::PrintToString(log.texts());

        vek::Plug2DIO registry(m);
        const std::string tiff = dir.file("x.tif");
        ASSERT_TRUE(registry.write_raw(tiff, one_row({1, 2, 3})));
        std::unique_ptr<vek::raw_image> back = registry.read_raw(tiff);
        ASSERT_NE(back, nullptr) << row.module;
        EXPECT_EQ(back->values, (std::vector<float>{1, 2, 3}));
    }
}

// A module that needs a library of its own folder (through $ORIGIN), whose
// own file is sound: with the library whole it loads and reads; with the
// library cut short it is skipped with a record naming the module, and the
// modules after it still load.
TEST(PluginManager, AModuleWhoseLibraryIsCutShortIsSkipped) {
    const std::string library = lumeter_test::read_file(broken_dir + "/libprobe_dependency.so");
    const struct {
        const char* what;
        std::size_t size;
        bool loads;
    } rows[] = {
        {"whole", library.size(), true},
        {"half", library.size() / 2, false},
        {"a page", 4096, false},
        {"its headers", 64, false},
    };
    for (const auto& row : rows) {
        temp_dir dir;
        fs::copy_file(fs::path(broken_dir) / "dependent.2dio", dir.path() / "a_dependent.2dio");
        lumeter_test::write_file(dir.file("libprobe_dependency.so"), library.substr(0, row.size));
        fs::copy_file(fs::path(plugin_dir) / "tiff.2dio", dir.path() / "tiff.2dio");

        vek::plugin_manager m;
        log_capture log;
        m.load("*.2dio", dir.path().string());
        const std::vector<std::string> expected = row.loads ? std::vector<std::string>{"a_dependent.2dio", "tiff.2dio"}
                                                            : std::vector<std::string>{"tiff.2dio"};
        EXPECT_EQ(names(m.module_files()), expected) << row.what;
        if (row.loads) {
            lumeter_test::write_file(dir.file("x.prb"), "AB");
            std::unique_ptr<vek::raw_image> raw = vek::Plug2DIO(m).read_raw(dir.file("x.prb"));
            ASSERT_NE(raw, nullptr);
            EXPECT_EQ(raw->values, (std::vector<float>{65, 66}));
        } else {
            EXPECT_TRUE(logged(log, dir.file("a_dependent.2dio"))) << row.what << ::testing::PrintToString(log.texts());
        }
    }
}

// A module whose read and write throw: every read and write through it fails
// with a record naming the file and what it threw, nothing thrown leaves, and
// the file written over is left as it was.
TEST(PluginManager, AModuleThatThrowsFailsItsReadsAndWritesWithARecord) {
    vek::plugin_manager m;
    ASSERT_EQ(m.load("throws_io.2dio", broken_dir), 1u);
    const vek::Plug2DIO registry(m);
    temp_dir dir;
    const std::string file = dir.file("x.thr");
    lumeter_test::write_file(file, "old");

    struct rows_kept : vek::Plug2DIO::row_target {
        bool begin(int, int, vek::sample_format) override { return true; }
        void append(const float*, size_t) override {}
    } target;
    std::vector<float> pixels(16);
    const std::function<bool()> calls[] = {
        [&] { return registry.read_raw(file) != nullptr; },
        [&] { return registry.read_into(file, [&](int, int, vek::sample_format) { return pixels.data(); }); },
        [&] { return registry.read_rows(file, target); },
        [&] {
            return registry.write_raw(file, one_row({1, 2}));
        },
    };
    for (const auto& call : calls) {
        log_capture log;
        bool ok = true;
        EXPECT_NO_THROW(ok = call());
        EXPECT_FALSE(ok);
        EXPECT_TRUE(logged(log, file)) << ::testing::PrintToString(log.texts());
        EXPECT_TRUE(logged(log, "the probe throws")) << ::testing::PrintToString(log.texts());
    }
    EXPECT_EQ(lumeter_test::read_file(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(PluginManager, FolderRulesRefuseRelativeFoldersAndPatternsWithFolders) {
    const struct {
        const char* pattern;
        const char* folder;
        const char* record;
    } rows[] = {
        {"*.2dio", "plugins", "not absolute"},
        {"*.2dio", "./", "not absolute"},
        {"../plugins/*.2dio", "", "names a folder"},
        {"*.2dio", "/nonexistent/lumeter/plugins", "cannot list"},
    };
    for (const auto& row : rows) {
        vek::plugin_manager m;
        log_capture log;
        EXPECT_EQ(m.load(row.pattern, row.folder), 0u) << row.pattern << " " << row.folder;
        EXPECT_TRUE(m.module_files().empty());
        EXPECT_TRUE(logged(log, row.record)) << ::testing::PrintToString(log.texts());
    }
}

TEST(PluginManager, NeverLoadsFromTheCurrentDirectory) {
    // A working module in the current directory and in a "plugins" folder
    // below it: neither may be taken, whatever the call.
    temp_dir dir;
    fs::create_directory(dir.path() / "plugins");
    fs::copy_file(fs::path(probe_dir) / "a_probe.2dio", dir.path() / "a_probe.2dio");
    fs::copy_file(fs::path(probe_dir) / "a_probe.2dio", dir.path() / "plugins" / "a_probe.2dio");
    current_dir here(dir.path());

    vek::plugin_manager m;
    m.load("*.2dio");
    m.load("*.2dio", "plugins");
    m.load("*.2dio", ".");
    m.load("a_probe.2dio");
    for (const std::string& f : m.module_files())
        EXPECT_FALSE(fs::equivalent(fs::path(f).parent_path(), dir.path()) ||
                     fs::equivalent(fs::path(f).parent_path(), dir.path() / "plugins"))
            << f;
    vek::Plug2DIO registry(m);
    EXPECT_FALSE(registry.can_read("x.prb"));
}

TEST(PluginManager, HiddenFilesDoNotMatch) {
    temp_dir dir;
    fs::copy_file(fs::path(probe_dir) / "a_probe.2dio", dir.path() / ".hidden.2dio");
    vek::plugin_manager m;
    EXPECT_EQ(m.load("*.2dio", dir.path().string()), 0u);
}

TEST(FileExtension, LastDotOfTheLastComponentLowerCased) {
    const struct {
        const char* file;
        const char* ext;
    } rows[] = {
        {"a.TIF", "tif"}, {"/data/img.Tiff", "tiff"}, {"a.b.png", "png"}, {"/p.d/name", ""}, {"name.", ""}, {"", ""},
        {"dir.x/", ""},   {"/x/.bmp", "bmp"},
    };
    for (const auto& row : rows) EXPECT_EQ(vek::file_extension(row.file), row.ext) << row.file;
}

// A registry over the probe module first and the shipped modules after it.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(manager.load("a_probe.2dio", probe_dir), 1u);
        ASSERT_EQ(manager.load("*.2dio", plugin_dir), 2u);
    }
    vek::plugin_manager manager;
    vek::Plug2DIO registry{manager};
    temp_dir dir;
};

TEST_F(Dispatch, FirstModuleWinsAnExtensionInTheLists) {
    // The probe reads "TIF" (upper case) but does not write it.
    EXPECT_EQ(registry.getSupportedExtensionsRead(),
              (std::vector<std::string>{"Probe", "prb", "Probe read-only", "pro", "Probe TIFF", "TIF", "PNG", "png",
                                        "BMP", "bmp", "TIFF", "tiff"}));
    EXPECT_EQ(registry.getSupportedExtensionsWrite(),
              (std::vector<std::string>{"Probe", "prb", "PNG", "png", "BMP", "bmp", "TIFF", "tif", "TIFF", "tiff"}));
}

TEST_F(Dispatch, ByExtensionWithoutRegardToCase) {
    const struct {
        const char* file;
        bool read;
        bool write;
    } rows[] = {
        {"a.prb", true, true},   {"a.PRB", true, true},      {"a.pro", true, false}, {"a.tif", true, true},
        {"a.TIFF", true, true},  {"a.Png", true, true},      {"a.bmp", true, true},  {"a.jpg", false, false},
        {"noext", false, false}, {"a.tif.gz", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(registry.can_read(row.file), row.read) << row.file;
        EXPECT_EQ(registry.can_write(row.file), row.write) << row.file;
    }
}

TEST_F(Dispatch, ReadGoesToTheModuleOfTheExtension) {
    // "x.TIF" goes to the probe for reading (one value per byte) ...
    const std::string file = dir.file("x.TIF");
    lumeter_test::write_file(file, "AB");
    std::unique_ptr<vek::raw_image> raw = registry.read_raw(file);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->width, 2);
    EXPECT_EQ(raw->height, 1);
    EXPECT_EQ(raw->values, (std::vector<float>{65, 66}));
    EXPECT_EQ(raw->format, vek::sample_format::u8);
    EXPECT_EQ(raw->file, file);

    // ... and to the TIFF module for writing; the file then is a real TIFF.
    ASSERT_TRUE(registry.write_raw(file, *raw));
    EXPECT_EQ(lumeter_test::read_file(file).substr(0, 4), std::string("II*\0", 4));
    vek::plugin_manager tiff_only;
    tiff_only.load("tiff.2dio", plugin_dir);
    std::unique_ptr<vek::raw_image> back = vek::Plug2DIO(tiff_only).read_raw(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->values, raw->values);
}

TEST_F(Dispatch, ReadIntoPutsThePixelsIntoTheCallersMemory) {
    const std::string file = dir.file("in.prb");
    lumeter_test::write_file(file, "xyz");
    std::vector<float> pixels;
    int calls = 0;
    ASSERT_TRUE(registry.read_into(file, [&](int width, int height, vek::sample_format format) {
        ++calls;
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 1);
        EXPECT_EQ(format, vek::sample_format::u8);
        pixels.assign(size_t(width) * size_t(height), -1.0f);
        return pixels.data();
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pixels, (std::vector<float>{'x', 'y', 'z'}));
}

TEST_F(Dispatch, ReadIntoFailsWhenTheCallerRefusesTheMemory) {
    const std::string file = dir.file("in.prb");
    lumeter_test::write_file(file, "xyz");
    const vek::pixel_sink refusing[] = {
        [](int, int, vek::sample_format) -> float* { return nullptr; },
        [](int, int, vek::sample_format) -> float* { throw std::bad_alloc(); },
        [](int, int, vek::sample_format) -> float* { throw std::runtime_error("no"); },
        vek::pixel_sink(),
    };
    for (const vek::pixel_sink& sink : refusing) {
        log_capture log;
        EXPECT_FALSE(registry.read_into(file, sink));
        EXPECT_TRUE(logged(log, file)) << ::testing::PrintToString(log.texts());
    }
}

TEST_F(Dispatch, AModuleBreakingTheOrderOfCallsFailsTheRead) {
    // The probe claims success each time; the host must not believe it.
    for (const char* misbehaviour : {"!s", "!o", "!t", "!r", "!h"}) {
        const std::string file = dir.file("odd.prb");
        lumeter_test::write_file(file, misbehaviour);
        log_capture log;
        EXPECT_EQ(registry.read_raw(file), nullptr) << misbehaviour;
        std::vector<float> pixels;
        EXPECT_FALSE(registry.read_into(file, [&](int width, int height, vek::sample_format) {
            pixels.resize(size_t(width) * size_t(height));
            return pixels.data();
        })) << misbehaviour;
        EXPECT_TRUE(logged(log, file)) << ::testing::PrintToString(log.texts());
    }
}

TEST_F(Dispatch, UnknownTypesAndFailedReadsGiveNullAndARecord) {
    lumeter_test::write_file(dir.file("empty.prb"), "");
    for (const std::string& file : {dir.file("a.jpg"), dir.file("noext"), dir.file("empty.prb")}) {
        log_capture log;
        EXPECT_EQ(registry.read_raw(file), nullptr) << file;
        EXPECT_TRUE(logged(log, file)) << ::testing::PrintToString(log.texts());
    }
}

TEST_F(Dispatch, WriteReplacesTheFileAndLeavesNothingBeside) {
    const std::string file = dir.file("out.prb");
    lumeter_test::write_file(file, "old");
    ASSERT_TRUE(registry.write_raw(file, one_row({72, 105.4f, 300})));
    EXPECT_EQ(lumeter_test::read_file(file), "Hi\xFF");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    // A new file gets the permissions of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666 & ~mask));
}

TEST_F(Dispatch, WritesANameNearTheLengthLimit) {
    const std::string file = dir.file(std::string(250, 'n') + ".prb");
    ASSERT_TRUE(registry.write_raw(file, one_row({66})));
    EXPECT_EQ(lumeter_test::read_file(file), "B");
}

TEST_F(Dispatch, FailedWriteLeavesTheOldFileAndNoTemporary) {
    const std::string file = dir.file("keep.prb");
    lumeter_test::write_file(file, "old");
    log_capture log;
    EXPECT_FALSE(registry.write_raw(file, one_row({-1, 5})));  // the probe refuses this after writing part of it
    EXPECT_EQ(lumeter_test::read_file(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    EXPECT_TRUE(logged(log, file));
}

TEST_F(Dispatch, WriteRefusesBadImagesAndPlaces) {
    const vek::raw_image good = one_row({1, 2});
    vek::raw_image short_values = good;
    short_values.values.pop_back();
    vek::raw_image empty;
    const struct {
        std::string file;
        const vek::raw_image* image;
    } rows[] = {
        {dir.file("a.prb"), &short_values}, {dir.file("a.prb"), &empty},
        {dir.file("a.pro"), &good},  // read-only format
        {dir.file("a.jpg"), &good},         {dir.file("missing/a.prb"), &good},
    };
    for (const auto& row : rows) {
        log_capture log;
        EXPECT_FALSE(registry.write_raw(row.file, *row.image)) << row.file;
        EXPECT_FALSE(fs::exists(row.file));
        EXPECT_TRUE(logged(log, row.file)) << ::testing::PrintToString(log.texts());
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 0);
}

TEST_F(Dispatch, WriteThroughALinkReplacesTheLinkedFile) {
    const std::string real = dir.file("real.prb");
    lumeter_test::write_file(real, "old");
    fs::create_symlink(real, dir.path() / "link.prb");
    ASSERT_TRUE(registry.write_raw(dir.file("link.prb"), one_row({65})));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.prb"));
    EXPECT_EQ(lumeter_test::read_file(real), "A");
}

// A host forks while another of its threads registers plug-ins: every child
// registers them too and finds their formats, and ends.
TEST(ProcessRegistry, AChildForkedWhileAnotherThreadRegistersPlugInsCanUseThem) {
    const std::vector<std::string> outcomes = lumeter_test::fork_while_busy(
        [] { vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR); },
        [] {
            vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR);
            return vek::get_2dio().can_read("x.tif") && vek::get_2dio().can_write("x.png") ? 0 : 1;
        },
        16);
    EXPECT_EQ(outcomes, std::vector<std::string>(16, "ok"));
}

// The host's side of a fork during the process's first use of the image
// plug-ins, each way of making that first use; run by the test below, each
// time in a fresh process. The child uses the registry and registers the
// plug-ins itself.
int use_image_plugins_in_child() {
    const bool before = vek::get_2dio().can_read("a.tif");
    vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR);
    return vek::get_2dio().can_read("a.tif") && (before || vek::get_2dio().can_write("a.png")) ? 0 : 1;
}

TEST(FirstUseFork, DISABLED_Registry) {
    EXPECT_EQ(lumeter_test::fork_during_first_call([] { vek::get_2dio(); }, use_image_plugins_in_child), "ok");
}

TEST(FirstUseFork, DISABLED_Registering) {
    EXPECT_EQ(lumeter_test::fork_during_first_call([] { vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR); },
                                                   use_image_plugins_in_child),
              "ok");
}

TEST(FirstUseFork, DISABLED_Manager) {
    EXPECT_EQ(lumeter_test::fork_during_first_call([] { vek::get_plugin_manager(); }, use_image_plugins_in_child),
              "ok");
}

// A host forks while another thread makes the process's first call of
// get_2dio, register_plugins or get_plugin_manager, and a third saves
// settings: the child uses the plug-ins and ends, every time.
TEST(ProcessRegistry, AChildForkedDuringTheFirstUseOfThePlugInsGoesOn) {
    for (const char* scenario :
         {"FirstUseFork.DISABLED_Registry", "FirstUseFork.DISABLED_Registering", "FirstUseFork.DISABLED_Manager"})
        EXPECT_EQ(lumeter_test::failed_fresh_runs(scenario, 12), std::vector<std::string>()) << scenario;
}

TEST(ProcessRegistry, RegisteringTwiceLoadsOnce) {
    vek::register_plugins("*.2dio", nullptr);
    const std::vector<std::string> first = vek::get_plugin_manager().module_files();
    EXPECT_EQ(vek::register_plugins("*.2dio", nullptr), 0u);
    EXPECT_EQ(vek::register_plugins(nullptr, LUMETER_TEST_PLUGIN_DIR), 0u);
    EXPECT_EQ(vek::get_plugin_manager().module_files(), first);
    EXPECT_EQ(names(first), (std::vector<std::string>{"qimage.2dio", "tiff.2dio"}));
    EXPECT_EQ(&vek::get_2dio(), &vek::get_2dio());
    EXPECT_EQ(vek::get_2dio().getSupportedExtensionsRead().size(), 8u);
}

}  // namespace
