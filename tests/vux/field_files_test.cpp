/*
 * Checks reading and writing of field text files and the process-wide 3D I/O module registry that
 * get_3dio() returns. A sample text with one grid zone, one element zone and one value column is
 * read, written back byte for byte, and read again. Bad texts, pipes, folders, missing files,
 * non-finite values, CRLF line ends, byte-order marks and a module that throws are each checked:
 * the call must fail with a log record, and the field already loaded and any file on disk must
 * stay as they were. Each test that touches files makes its own temp_dir, so the tests share only
 * sample_text and the registry.
 */
#include "field_files.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "comma_locale.h"
#include "plugin3d_manager.h"
#include "test_support.h"

namespace {

using lumeter_test::read_file;
using lumeter_test::temp_dir;
using lumeter_test::write_file;

// The text has a header, one COLUMN name, a 2×2 grid zone named "upper wing" whose node lines
// carry x y z and one Cp value, then an element zone (4 nodes, 2 elements, 3 corners) whose corner
// lists count nodes from 1, then END; it must match the writer's output exactly, so 0.1 appears in
// its 17-significant-digit form.
const char* const sample_text =
    "LUMETER-FIELD 1\n"
    "COLUMN Cp\n"
    "ZONE GRID 2 2 upper wing\n"
    "0 0 0 0.5\n"
    "1 0 0 -0.25\n"
    "0 1 0 1\n"
    "1 1 0.10000000000000001 2\n"
    "ZONE ELEMENTS 4 2 3\n"
    "0 0 1 0\n"
    "1 0 1 0\n"
    "0 1 1 0\n"
    "1 1 1 3\n"
    "1 2 3\n"
    "3 2 4\n"
    "END\n";

TEST(Plug3DIO, FormatsOfTheShippedModule) {
    const std::vector<vek::plg3dFormatInfo> formats = vek::get_3dio().get_formats();
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[0].extension, "lmf");
    EXPECT_EQ(formats[0].description, "Lumeter field text");
    EXPECT_EQ(formats[0].grids + formats[0].elements + formats[0].values + formats[0].write + formats[0].read, 5);
    EXPECT_EQ(formats[1].extension, "lmm");
    EXPECT_EQ(formats[1].values, 0);
    // The module is already registered, so loading by pattern adds 0 modules; "LMF" is still
    // found, so the extension lookup ignores case.
    EXPECT_EQ(vek::get_3dio().load("*.3dio"), 0u);  // loaded once
    EXPECT_NE(vek::get_3dio().find("LMF", false), nullptr);
    EXPECT_EQ(vek::get_3dio().find("tif", false), nullptr);
}

TEST(field_files, ReadWriteRoundTrip) {
    temp_dir dir;
    write_file(dir.file("a.lmf"), std::string(sample_text));
    vek::field_data<double> f;
    ASSERT_TRUE(read_field(f, dir.file("a.lmf")));
    ASSERT_EQ(f.mesh.zone_count(), 2);
    EXPECT_EQ(f.mesh.nodes[0].name, "upper wing");
    EXPECT_EQ(f.mesh.node_count(1), 4);
    EXPECT_EQ(f.mesh.nodes[0].data[3].z, 0.1);
    ASSERT_NE(f.mesh.get_zone(0)->grid(), nullptr);
    ASSERT_NE(f.mesh.get_zone(1)->elements(), nullptr);
    // Element 1, corner 2 is the "4" in the file's second element line "3 2 4"; held from zero, it
    // reads back as 3.
    EXPECT_EQ(f.mesh.get_zone(1)->elements()->node_index(1, 2), 3);
    ASSERT_EQ(f.mesh.find_column("Cp"), 0);
    // Columns are held through the field_column base, so the concrete value_column is reached by a
    // cast; blocks are indexed by zone and data by node, so blocks[0].data[1] is the -0.25 on line
    // "1 0 0 -0.25".
    const auto* cp = dynamic_cast<const vek::value_column*>(f.mesh.columns[0]);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->blocks[0].data[1], -0.25);
    EXPECT_EQ(cp->blocks[1].data[3], 3);
    EXPECT_TRUE(mesh_is_present(f));
    EXPECT_TRUE(field_is_present(f));

    // System columns are not written.
    vek::new_column(f.mesh)->set_name("$_selection");
    {
        lumeter_test::comma_locale comma;
        // The write runs inside a comma_locale scope and must still produce sample_text exactly;
        // the added "$_selection" column must not appear in it either.
        ASSERT_TRUE(write_field(f, dir.file("b.lmf")));
    }
    EXPECT_EQ(read_file(dir.file("b.lmf")), sample_text);

    // The lmm format declares no values, so no COLUMN line is written, but the coordinates keep
    // their full digits; reading it back gives a mesh and no field.
    ASSERT_TRUE(write_field(f, dir.file("c.lmm")));
    const std::string mesh_only = read_file(dir.file("c.lmm"));
    EXPECT_EQ(mesh_only.find("COLUMN"), std::string::npos);
    EXPECT_NE(mesh_only.find("\n1 1 0.10000000000000001\n"), std::string::npos);
    vek::field_data<double> g;
    ASSERT_TRUE(read_field(g, dir.file("c.lmm")));
    EXPECT_TRUE(mesh_is_present(g));
    EXPECT_FALSE(field_is_present(g));
}

// A result with values that are not numbers, or infinite, is saved in a file
// that loads again with the same values.
TEST(field_files, NonFiniteValuesLoadAgain) {
    temp_dir dir;
    write_file(dir.file("a.lmf"), std::string(sample_text));
    vek::field_data<double> f;
    ASSERT_TRUE(read_field(f, dir.file("a.lmf")));
    auto* cp = dynamic_cast<vek::value_column*>(f.mesh.columns[0]);
    ASSERT_NE(cp, nullptr);
    cp->blocks[0].data[0] = std::numeric_limits<double>::quiet_NaN();
    cp->blocks[0].data[1] = std::numeric_limits<double>::infinity();
    cp->blocks[0].data[2] = -std::numeric_limits<double>::infinity();
    // NaN and the two infinities are written as nan, inf and -inf, and the reader must take those
    // words back as the same values; node 3 was not touched and keeps its 2.
    ASSERT_TRUE(write_field(f, dir.file("b.lmf")));
    const std::string text = read_file(dir.file("b.lmf"));
    EXPECT_NE(text.find("\n0 0 0 nan\n1 0 0 inf\n0 1 0 -inf\n"), std::string::npos) << text;

    vek::field_data<double> g;
    ASSERT_TRUE(read_field(g, dir.file("b.lmf")));
    const auto* back = dynamic_cast<const vek::value_column*>(g.mesh.columns[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(std::isnan(back->blocks[0].data[0]));
    EXPECT_EQ(back->blocks[0].data[1], std::numeric_limits<double>::infinity());
    EXPECT_EQ(back->blocks[0].data[2], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(back->blocks[0].data[3], 2);
}

TEST(field_files, CrLfAndCommentsAreRead) {
    temp_dir dir;
    std::string text = "# made by hand\n";
    // Each line end becomes CRLF followed by an empty CRLF line, under a leading "#" line, so the
    // reader has to skip comment and blank lines and drop the "\r", or the zone name would not
    // compare equal.
    for (const char* p = sample_text; *p; ++p) {
        if (*p == '\n') text += "\r\n\r\n";
        else text += *p;
    }
    write_file(dir.file("crlf.lmf"), text);
    vek::field_data<double> f;
    ASSERT_TRUE(read_field(f, dir.file("crlf.lmf")));
    EXPECT_EQ(f.mesh.nodes[0].name, "upper wing");
    EXPECT_EQ(f.mesh.columns[0]->name(), "Cp");
}

TEST(field_files, BadFilesLeaveTheFieldAsItWas) {
    const std::string good(sample_text);
    // The cases are: empty, a wrong version, texts cut short (no END, inside elements, inside
    // nodes), a node line with too few numbers, a value with no COLUMN, grid sizes of
    // 100000×100000 and of 8000×8000 (64,000,000 nodes) with at most one node line, a negative
    // size, an element count above 2147483647, a five-corner element, corner 4 with only 3 nodes,
    // corner 0 where counting starts at 1, a coordinate that is not a number, and COLUMN or ZONE
    // with nothing after it.
    const std::string cases[] = {
        "",
        "LUMETER-FIELD 2\nEND\n",
        good.substr(0, good.size() - 4),                 // no END
        good.substr(0, good.find("1 2 3")),              // ends inside elements
        good.substr(0, good.find("1 0 0 -0.25")),        // ends inside nodes
        "LUMETER-FIELD 1\nZONE GRID 2 2\n0 0 0\n0 0 0\n0 0 0\n0 0\nEND\n",
        "LUMETER-FIELD 1\nZONE GRID 2 2\n0 0 0\n0 0 0\n0 0 0\n0 0 0 7\nEND\n",
        "LUMETER-FIELD 1\nZONE GRID 100000 100000\nEND\n",
        "LUMETER-FIELD 1\nZONE GRID 8000 8000\n0 0 0\nEND\n",  // short, claiming half a billion values
        "LUMETER-FIELD 1\nZONE GRID -1 2\nEND\n",
        "LUMETER-FIELD 1\nZONE ELEMENTS 2 99999999999 3\nEND\n",
        "LUMETER-FIELD 1\nZONE ELEMENTS 1 1 5\n0 0 0\n1 1 1 1 1\nEND\n",
        "LUMETER-FIELD 1\nZONE ELEMENTS 3 1 3\n0 0 0\n0 0 0\n0 0 0\n1 2 4\nEND\n",
        "LUMETER-FIELD 1\nZONE ELEMENTS 3 1 3\n0 0 0\n0 0 0\n0 0 0\n0 1 2\nEND\n",
        "LUMETER-FIELD 1\nZONE GRID 1 1\nnan-ish 0 0\nEND\n",
        "LUMETER-FIELD 1\nCOLUMN\nEND\n",
        "LUMETER-FIELD 1\nZONE\nEND\n",
    };
    temp_dir dir;
    write_file(dir.file("good.lmf"), good);
    vek::field_data<double> f;
    ASSERT_TRUE(read_field(f, dir.file("good.lmf")));
    for (const std::string& text : cases) {
        write_file(dir.file("bad.lmf"), text);
        lumeter_test::log_capture log;
        EXPECT_FALSE(read_field(f, dir.file("bad.lmf"))) << text;
        EXPECT_FALSE(log.texts().empty()) << text;
        // Counts from the good read (2 zones, 1 column) must survive every failed read.
        EXPECT_EQ(f.mesh.zone_count(), 2) << text;
        EXPECT_EQ(f.mesh.columns.size(), 1u) << text;
    }
    // Neither a pipe nor a folder is read, and neither holds the reader up.
    ASSERT_EQ(::mkfifo(dir.file("pipe.lmf").c_str(), 0600), 0);  // never written to
    std::filesystem::create_directory(dir.file("folder.lmf"));
    for (const char* name : {"pipe.lmf", "folder.lmf"}) {
        lumeter_test::log_capture log;
        EXPECT_FALSE(read_field(f, dir.file(name))) << name;
        EXPECT_FALSE(log.texts().empty()) << name;
        EXPECT_EQ(f.mesh.zone_count(), 2) << name;
    }
    // A missing file, an extension no module handles and an empty name each fail without touching
    // f.
    EXPECT_FALSE(read_field(f, dir.file("absent.lmf")));
    EXPECT_FALSE(read_field(f, dir.file("good.xyz")));
    EXPECT_FALSE(read_field(f, ""));
    EXPECT_EQ(f.mesh.zone_count(), 2);
}

// A mesh module whose read and write throw, in the process's registry (in a
// child process, whose registry takes it): read_field and write_field fail
// with a record naming the file, nothing thrown leaves, and the file is left
// as it was.
TEST(field_files, AModuleThatThrowsFailsTheReadAndTheWriteWithARecord) {
    temp_dir dir;
    const std::string file = dir.file("x.thr");
    write_file(file, "old");
    // The throwing module lives in a folder beside the plugin folder and is loaded only inside the
    // child.
    const std::string broken = std::string(LUMETER_TEST_PLUGIN_DIR) + "/../test-plugins/broken";
    // The child returns 0 when every step passes, which run_bounded reports as "ok", and a
    // distinct code from 1 to 6 naming the step that failed; the registry of the test process
    // never gets the throwing module.
    const std::string outcome = lumeter_test::run_bounded(
        [&] {
            if (vek::get_3dio().load("throws_io.3dio", broken) != 1) return 1;
            vek::field_data<double> f;
            lumeter_test::log_capture log;
            try {
                if (read_field(f, file)) return 2;
                if (write_field(f, file)) return 3;
            } catch (...) {
                return 4;
            }
            if (read_file(file) != "old") return 5;
            int named = 0;
            // Two records are wanted, one from the read and one from the write, each naming the
            // file and the module's message.
            for (const std::string& text : log.texts())
                if (text.find(file) != std::string::npos && text.find("the probe throws") != std::string::npos) ++named;
            return named == 2 ? 0 : 6;
        },
        20);
    EXPECT_EQ(outcome, "ok");
}

TEST(field_files, BaseMeshIsPlacedByTheFeatures) {
    temp_dir dir;
    write_file(dir.file("a.lmf"), std::string(sample_text));
    vek::field_data<double> f;
    f.features.scale_x = 1000;
    f.features.offset_z = -1;
    // The overload taking features places the base mesh as it reads: the grid node at x=1 becomes
    // 1000 with scale_x 1000, and the element zone's node 0 with z=1 becomes 0 with offset_z -1.
    ASSERT_TRUE(read_field(f.base_mesh, dir.file("a.lmf"), f.features));
    EXPECT_EQ(f.base_mesh.nodes[0].data[1].x, 1000);
    EXPECT_EQ(f.base_mesh.nodes[1].data[0].z, 0);
    // mesh_is_present looks at f.mesh, which this read left empty.
    EXPECT_FALSE(mesh_is_present(f));  // the base mesh is not the field's mesh
}

TEST(field_files, WriteFailuresAreReported) {
    temp_dir dir;
    write_file(dir.file("a.lmf"), std::string(sample_text));
    vek::field_data<double> f;
    ASSERT_TRUE(read_field(f, dir.file("a.lmf")));
    EXPECT_FALSE(write_field(f, dir.file("missing/b.lmf")));
    EXPECT_FALSE(write_field(f, dir.file("b.xyz")));
    // A failed write leaves no file behind and the old one as it was.
    write_file(dir.file("keep.lmf"), "old");
    // With write permission taken from the folder, no new file can be made in it; a process
    // running as root ignores these bits and may still write, so the check on the old file runs
    // only when the write failed.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool wrote = write_field(f, dir.file("keep.lmf"));
    // Permissions come back before any check so the temp_dir can still be removed.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    if (!wrote) {
        EXPECT_EQ(read_file(dir.file("keep.lmf")), "old");
    }
}

// A field text that begins with a byte-order mark: behind a UTF-8 mark the
// signature is found; UTF-16 is refused with a log record naming the
// encoding, the field kept.
class FieldFileEncoding : public ::testing::TestWithParam<vek::text_encoding> {};

// Runs once for each encoding in text_file_encodings; readable_encoding picks which outcome is
// expected, and the node name "kept" shows whether the failed read left the field alone.
TEST_P(FieldFileEncoding, ReadsAsWithoutAMarkOrIsRefused) {
    temp_dir dir;
    write_file(dir.file("good.lmf"), sample_text);
    write_file(dir.file("marked.lmf"), lumeter_test::in_encoding(sample_text, GetParam()));
    vek::field_data<double> f;
    ASSERT_TRUE(read_field(f, dir.file("good.lmf")));
    f.mesh.nodes[0].name = "kept";
    lumeter_test::log_capture log;
    if (!vek::readable_encoding(GetParam())) {
        EXPECT_FALSE(read_field(f, dir.file("marked.lmf")));
        bool named = false;
        for (const std::string& text : log.texts())
            named = named || text.find(vek::encoding_name(GetParam())) != std::string::npos;
        EXPECT_TRUE(named) << ::testing::PrintToString(log.texts());
        EXPECT_EQ(f.mesh.nodes[0].name, "kept");
        return;
    }
    ASSERT_TRUE(read_field(f, dir.file("marked.lmf"))) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(f.mesh.nodes[0].name, "upper wing");
    EXPECT_EQ(f.mesh.zone_count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Encodings, FieldFileEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

}  // namespace
