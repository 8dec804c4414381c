#include "plugin3d_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "first_use_fork.h"
#include "test_support.h"

namespace {

const std::string test_plugins = std::string(LUMETER_TEST_PLUGIN_DIR) + "/../test-plugins";

bool logged(const lumeter_test::log_capture& log, const std::string& part) {
    const std::vector<std::string> texts = log.texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(Plug3DIO, LoadsOnlyMeshModules) {
    vek::Plug3DIO registry;
    lumeter_test::log_capture log;
    EXPECT_EQ(registry.load("*.2dio", test_plugins), 0u);  // image modules speak another interface
    EXPECT_TRUE(logged(log, "is not a mesh-file plug-in"));
    EXPECT_EQ(registry.load("*.3dio", "relative/plugins"), 0u);
    EXPECT_EQ(registry.load("*.3dio", test_plugins), 1u);
    EXPECT_EQ(registry.load("*.3dio", test_plugins), 0u);
    ASSERT_EQ(registry.module_files().size(), 1u);

    const std::vector<vek::plg3dFormatInfo> formats = registry.get_formats();
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].extension, "grd");
    EXPECT_EQ(formats[0].grids, 1);
    EXPECT_EQ(formats[0].elements, 0);
    EXPECT_EQ(formats[1].values, 0);
    EXPECT_EQ(formats[2].write, 0);
    EXPECT_EQ(formats[2].read, 1);
    EXPECT_NE(registry.find("GRD", true), nullptr);
    EXPECT_EQ(registry.find("rdo", true), nullptr);
    EXPECT_NE(registry.find("rdo", false), nullptr);
    EXPECT_EQ(registry.find("", false), nullptr);
}

// Mesh modules that break as they load or describe themselves, named to come
// first: each is skipped with a record naming its file, and the others load.
TEST(Plug3DIO, AnyModuleThatBreaksAsItLoadsIsSkippedAndTheOthersLoad) {
    const std::string broken = test_plugins + "/broken";
    const struct {
        const char* module;  // in the broken modules' folder
        const char* as;
        const char* record;
    } rows[] = {
        {"throw_describe.3dio", "abad.3dio", "the probe throws describing itself"},
        {"crash_at_load.2dio", "acrash.3dio", "dies while it loads"},
        {"throw_at_load.2dio", "athrow.3dio", "dies while it loads"},
    };
    for (const auto& row : rows) {
        lumeter_test::temp_dir dir;
        std::filesystem::copy_file(broken + "/" + row.module, dir.path() / row.as);
        std::filesystem::copy_file(test_plugins + "/probe.3dio", dir.path() / "probe.3dio");
        std::filesystem::copy_file(std::string(LUMETER_TEST_PLUGIN_DIR) + "/text.3dio", dir.path() / "text.3dio");
        vek::Plug3DIO registry;
        lumeter_test::log_capture log;
        EXPECT_EQ(registry.load("*.3dio", dir.path().string()), 2u) << row.module;
        EXPECT_TRUE(logged(log, dir.file(row.as))) << row.module << ::testing::PrintToString(log.texts());
        EXPECT_TRUE(logged(log, row.record)) << row.module << ::testing::PrintToString(log.texts());
        EXPECT_NE(registry.find("lmf", false), nullptr);
    }
}

// Mesh modules that cannot be loaded safely beside good ones: each is skipped
// with a record naming it, and the good ones still register.
TEST(Plug3DIO, ModulesThatCannotBeLoadedSafelyAreSkippedWithALogRecord) {
    lumeter_test::temp_dir dir;
    std::filesystem::copy_file(test_plugins + "/probe.3dio", dir.path() / "probe.3dio");
    std::filesystem::copy_file(std::string(LUMETER_TEST_PLUGIN_DIR) + "/text.3dio", dir.path() / "text.3dio");
    const std::vector<std::string> bad =
        lumeter_test::write_unloadable_modules(dir.file("text.3dio"), dir.path().string(), "3dio");

    vek::Plug3DIO registry;
    lumeter_test::log_capture log;
    EXPECT_EQ(registry.load("*.3dio", dir.path().string()), 2u);
    ASSERT_EQ(registry.module_files().size(), 2u);
    EXPECT_EQ(std::filesystem::path(registry.module_files()[1]).filename(), "text.3dio");
    for (const std::string& name : bad) EXPECT_TRUE(logged(log, name)) << name << ::testing::PrintToString(log.texts());
    EXPECT_NE(registry.find("lmf", false), nullptr);
}

// A module that starts a helper process while it is being loaded (here one
// of the other interface, skipped after its load) stops neither the loader nor
// the modules after it.
TEST(Plug3DIO, AModuleThatStartsAProcessWhileItIsLoadedStopsNothing) {
    lumeter_test::temp_dir dir;
    std::filesystem::copy_file(test_plugins + "/fork_at_load.2dio", dir.path() / "a_fork_at_load.3dio");
    std::filesystem::copy_file(std::string(LUMETER_TEST_PLUGIN_DIR) + "/text.3dio", dir.path() / "text.3dio");
    const std::string folder = dir.path().string();
    const std::string outcome = lumeter_test::run_bounded(
        [&] {
            vek::Plug3DIO registry;
            return registry.load("*.3dio", folder) == 1 && !registry.get_formats().empty() ? 0 : 1;
        },
        20);
    EXPECT_EQ(outcome, "ok");
}

// The host's side of a fork while another thread makes the process's first
// call of get_3dio, which loads the modules; run by the test below, each time
// in a fresh process.
TEST(FirstUseFork, DISABLED_MeshRegistry) {
    EXPECT_EQ(lumeter_test::fork_during_first_call([] { vek::get_3dio(); },
                                                   [] { return vek::get_3dio().find("lmf", false) ? 0 : 1; }),
              "ok");
}

// A host forks while another thread makes the first call of get_3dio, and a
// third saves settings: the child finds the shipped module and ends, every
// time.
TEST(Plug3DIO, AChildForkedDuringTheFirstUseOfTheProcessRegistryGoesOn) {
    EXPECT_EQ(lumeter_test::failed_fresh_runs("FirstUseFork.DISABLED_MeshRegistry", 25), std::vector<std::string>());
}

TEST(Plug3DIO, ProcessRegistryLoadsTheShippedModule) {
    const std::vector<vek::plg3dFormatInfo> formats = vek::get_3dio().get_formats();
    EXPECT_TRUE(std::any_of(formats.begin(), formats.end(),
                            [](const vek::plg3dFormatInfo& f) { return f.extension == "lmf" && f.values; }));
}

}  // namespace
