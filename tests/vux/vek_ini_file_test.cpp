/*
 * Exercises the ini-file layer in two ways. The one-call functions (get_profile_string,
 * set_profile_string and the double and int setters) turn errors into a default, an empty string
 * or false. A vek_ini_file object holds the file as lines from open or open_text until save,
 * save_as, close, discard or destruction. The tests pin case-blind matching, where new keys and
 * sections land, how comments, line ends and byte-order marks survive, which names and values are
 * refused before any line changes, and that failed opens and saves leave object and file
 * untouched. walked_ini re-parses lines at each look-up and models the randomized runs.
 */
#include "vek_ini_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <tuple>

#include <sys/resource.h>
#include <sys/stat.h>

#include "ascii_case.h"
#include "comma_locale.h"
#include "test_support.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace fs = std::filesystem;
using lumeter_test::read_file;
using lumeter_test::write_file;

namespace {

// The sample holds each odd case once. It has a comment, a key before any section, a padded key
// with a trailing comment, an upper-case key and an indented comment holding "=". It also has a
// line without "=", a line with an empty key, a blank line, a padded section name, a comma value,
// an empty value and a second [Camera].
const char* const sample =
    "; camera features\n"
    "orphan=1\n"
    "[Camera]\n"
    "  Width = 1024 ; pixels\n"
    "HEIGHT=768\n"
    "  ; note=5\n"
    "Name\n"
    "=nokey\n"
    "\n"
    "[ paint ]\n"
    "a=1,5\n"
    "empty=\n"
    "[Camera]\n"
    "second=2\n";

// Expects fn to throw vek error E with the given text and line.
template <class E, class Fn>
void expect_error(Fn fn, const char* text, int line) {
    // Fails when fn returns normally. Any other exception type escapes and fails the test. The
    // error must carry the exact text, the source name vek_ini_file and the given line.
    try {
        fn();
        ADD_FAILURE() << "no error, expected " << text;
    } catch (const E& e) {
        EXPECT_STREQ(e.msg, text);
        EXPECT_STREQ(e.file, "vek_ini_file");
        EXPECT_EQ(e.line, line) << text;
    }
}

// Each test gets a fresh temporary folder. file() names a path inside it, so tests never see each
// other's files.
class IniFile : public ::testing::Test {
protected:
    std::string file(const std::string& name = "f.ini") const { return dir_.file(name); }
    lumeter_test::temp_dir dir_;
};

TEST_F(IniFile, ReadsValuesWithoutRegardToCase) {
    struct row {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Each get_profile_string call opens, reads and drops the file on its own, so the rows do not
    // affect one another.
    const row rows[] = {
        {"Camera", "Width", "1024"},   // blanks and comment dropped
        {"camera", "width", "1024"},   // names without regard to case
        {"CAMERA", "height", "768"},
        {"Camera", "note", "dflt"},    // a comment line, even with "="
        {"Camera", "Name", "Name"},    // a line without "=" is its own value
        {"Camera", "orphan", "dflt"},  // before the first section: never found
        {"Camera", "second", "dflt"},  // reading stops where the first [Camera] ends
        {"paint", "a", "1,5"},         // section name trimmed
        {"paint", "empty", "dflt"},    // an empty value gives the default
        {"nosuch", "a", "dflt"},
    };
    const std::string name = file();
    write_file(name, sample);
    for (const auto& r : rows)
        EXPECT_EQ(get_profile_string(name, r.section, r.key, "dflt"), r.expected) << r.section << "/" << r.key;
    EXPECT_EQ(read_file(name), sample);  // reading never writes
}

// expected is the whole file after the write, so a row pins where the line goes and what else
// survives.
struct set_row {
    const char* section;
    const char* key;
    const char* value;
    const char* expected;
};

// In the first row, "  Width = 1024 ; pixels" becomes "width=2048; pixels": the blanks around the
// key, the "=" and the old value go, and the comment stays from its ";" on.
const set_row set_rows[] = {
    // The key in the caller's case, the comment right after the value.
    {"camera", "width", "2048",
     "; camera features\norphan=1\n[Camera]\nwidth=2048; pixels\nHEIGHT=768\n  ; note=5\nName\n=nokey\n\n"
     "[ paint ]\na=1,5\nempty=\n[Camera]\nsecond=2\n"},
    {"Camera", "Name", "joe",
     "; camera features\norphan=1\n[Camera]\n  Width = 1024 ; pixels\nHEIGHT=768\n  ; note=5\nName=joe\n=nokey\n\n"
     "[ paint ]\na=1,5\nempty=\n[Camera]\nsecond=2\n"},
    // A new key goes just before the next section line.
    {"Camera", "depth", "8",
     "; camera features\norphan=1\n[Camera]\n  Width = 1024 ; pixels\nHEIGHT=768\n  ; note=5\nName\n=nokey\n\n"
     "depth=8\n[ paint ]\na=1,5\nempty=\n[Camera]\nsecond=2\n"},
    {"PAINT", "b", "2,5",
     "; camera features\norphan=1\n[Camera]\n  Width = 1024 ; pixels\nHEIGHT=768\n  ; note=5\nName\n=nokey\n\n"
     "[ paint ]\na=1,5\nempty=\nb=2,5\n[Camera]\nsecond=2\n"},
    // A creating look-up ends with the first occurrence of a repeated section.
    {"Camera", "second", "3",
     "; camera features\norphan=1\n[Camera]\n  Width = 1024 ; pixels\nHEIGHT=768\n  ; note=5\nName\n=nokey\n\n"
     "second=3\n[ paint ]\na=1,5\nempty=\n[Camera]\nsecond=2\n"},
    // A new section goes to the end.
    {"Flow", "Mach", "0,8",
     "; camera features\norphan=1\n[Camera]\n  Width = 1024 ; pixels\nHEIGHT=768\n  ; note=5\nName\n=nokey\n\n"
     "[ paint ]\na=1,5\nempty=\n[Camera]\nsecond=2\n[Flow]\nMach=0,8\n"},
    {"Camera", "orphan", "x",
     "; camera features\norphan=1\n[Camera]\n  Width = 1024 ; pixels\nHEIGHT=768\n  ; note=5\nName\n=nokey\n\n"
     "orphan=x\n[ paint ]\na=1,5\nempty=\n[Camera]\nsecond=2\n"},
};

// The file is rewritten from the sample before each row so that every row starts from the same
// text. Shared with the comma-locale test.
void check_set_rows(const std::string& name) {
    for (const auto& r : set_rows) {
        write_file(name, sample);
        EXPECT_TRUE(set_profile_string(name, r.section, r.key, r.value));
        EXPECT_EQ(read_file(name), r.expected) << r.section << "/" << r.key;
        // Reading back through the one-call getter checks that the placed line is also found by a
        // look-up.
        EXPECT_EQ(get_profile_string(name, r.section, r.key, "dflt"), r.value);
    }
}

TEST_F(IniFile, SetPlacesKeysAndKeepsComments) { check_set_rows(file()); }

// In the last section a new key goes at the end of the file. "S" matches [s], but the section line
// keeps its own case.
TEST_F(IniFile, KeyInTheLastSectionIsAppended) {
    write_file(file(), "[s]\na=1\n");
    EXPECT_TRUE(set_profile_string(file(), "S", "b", "2"));
    EXPECT_EQ(read_file(file()), "[s]\na=1\nb=2\n");
}

// delete_key removes the whole line. Unlike a creating look-up, it also reaches the key in the
// second [Camera].
TEST_F(IniFile, DeleteKey) {
    write_file(file(), sample);
    vek_ini_file ini;
    ini.open(file(), false);
    ini.delete_key("camera", "height");
    ini.delete_key("Camera", "second");  // deleting searches every [Camera]
    EXPECT_TRUE(ini.is_modified());
    auto before = ini.get_lines();
    // A key that cannot be found is refused whether or not the section exists, and the lines stay
    // as they were.
    expect_error<vek::AlgoError>([&] { ini.delete_key("Camera", "nosuch"); }, "Cannot delete non-existent key!", 166);
    expect_error<vek::AlgoError>([&] { ini.delete_key("Other", "a"); }, "Cannot delete non-existent key!", 166);
    EXPECT_EQ(ini.get_lines(), before);
    // close saves the modified lines: the HEIGHT line and the second section's only key are gone,
    // but the second [Camera] line stays.
    ini.close();
    EXPECT_EQ(read_file(file()),
              "; camera features\norphan=1\n[Camera]\n  Width = 1024 ; pixels\n  ; note=5\nName\n=nokey\n\n"
              "[ paint ]\na=1,5\nempty=\n[Camera]\n");
}

// get_value fills an empty or absent key with the default, in the lines only. The empty k line
// becomes k=d1, and new is added at the end of [s].
TEST_F(IniFile, GetValuePutsTheDefaultIntoTheLinesOnly) {
    write_file(file(), "[s]\nk=\n");
    {
        vek_ini_file ini;
        ini.open(file(), false);
        EXPECT_EQ(ini.get_value("s", "k", "d1"), "d1");
        EXPECT_EQ(ini.get_value("s", "new", "d2"), "d2");
        EXPECT_EQ(ini.get_lines(), (std::vector<std::string>{"[s]", "k=d1", "new=d2"}));
        // Defaults alone do not mark the object modified, so nothing saves them when it is
        // destroyed.
        EXPECT_FALSE(ini.is_modified());
    }
    EXPECT_EQ(read_file(file()), "[s]\nk=\n");
    {
        vek_ini_file ini;  // defaults reach the disk with the next change
        ini.open(file(), false);
        ini.get_value("s", "k", "d1");
        ini.set_value("t", "x", "1");
    }
    EXPECT_EQ(read_file(file()), "[s]\nk=d1\n[t]\nx=1\n");
}

// The default matters only where a key has no value: a value held is read
// whatever the default holds, and a default the file could not hold is
// refused only where it would go into the lines.
TEST_F(IniFile, AValueHeldIsReadWhateverTheDefault) {
    // Each default is one that set_value would refuse, as a later test shows: a comment sign, edge
    // blanks, NUL or line breaks.
    const std::string defaults[] = {";", "a;b", " x", "x ", std::string("a\0b", 3), "a\nb", "\r"};
    const std::string text = "[s]\nk=v ; note\nempty=\n";
    for (const std::string& d : defaults) {
        SCOPED_TRACE(::testing::PrintToString(d));
        write_file(file(), text);
        // A key holding a value returns it, with its comment cut off, without checking the default
        // at all.
        EXPECT_EQ(get_profile_string(file(), "s", "k", d), "v");
        // Nothing is written from here, so the default comes back as it is.
        EXPECT_EQ(get_profile_string(file(), "s", "absent", d), d);
        EXPECT_EQ(get_profile_string(file(), "s", "empty", d), d);
        EXPECT_EQ(get_profile_string(file(), "other", "k", d), d);
        {
            vek_ini_file ini;
            ini.open(file(), false);
            EXPECT_EQ(ini.get_value("s", "k", d), "v");
            const std::vector<std::string> lines = ini.get_lines();
            // On a writable object, an absent key, an empty value and a missing section would each
            // put the default into the lines. So each throws, and the lines stay the same.
            for (auto [section, key] : {std::pair{"s", "absent"}, std::pair{"s", "empty"}, std::pair{"other", "k"}}) {
                EXPECT_THROW(ini.get_value(section, key, d), vek::AlgoError) << section << "/" << key;
                EXPECT_EQ(ini.get_lines(), lines) << section << "/" << key;
            }
            EXPECT_FALSE(ini.is_modified());
        }
        {
            vek_ini_file ini;  // read-only: no default goes into the lines
            ini.open(file(), true);
            EXPECT_EQ(ini.get_value("s", "k", d), "v");
            // A read-only object returns an empty string, not the default, for a key without a
            // value.
            EXPECT_EQ(ini.get_value("s", "absent", d), "");
        }
        EXPECT_EQ(read_file(file()), text);
    }
}

TEST_F(IniFile, ReadOnlyObject) {
    write_file(file(), "[s]\nk=\n");
    vek_ini_file ini;
    ini.open(file(), true);
    EXPECT_TRUE(ini.is_read_only());
    // Read-only look-ups return an empty string for both an empty and an absent key, never the
    // default.
    EXPECT_EQ(ini.get_value("s", "k", "d"), "");
    EXPECT_EQ(ini.get_value("s", "absent", "d"), "");
    // Every writing call is refused on a read-only object with the same error.
    expect_error<vek::AlgoError>([&] { ini.set_value("s", "k", "v"); }, "Data is read-only!", 226);
    expect_error<vek::AlgoError>([&] { ini.delete_key("s", "k"); }, "Data is read-only!", 226);
    expect_error<vek::AlgoError>([&] { ini.save(); }, "Data is read-only!", 226);
    ini.close();
    EXPECT_EQ(read_file(file()), "[s]\nk=\n");

    // Opening a missing file read-only fails instead of creating it, and no file appears.
    vek_ini_file absent;
    expect_error<vek::FileError>([&] { absent.open(file("absent.ini"), true); },
                                 "File doesn't exist! Cannot create file because the mode is read-only!", 270);
    EXPECT_FALSE(fs::exists(file("absent.ini")));
}

// A one-call read of a missing file gives the default without creating it. A one-call write
// creates it with the section and the key.
TEST_F(IniFile, MissingFileIsNotCreatedByReading) {
    const std::string name = file("new.ini");
    EXPECT_EQ(get_profile_string(name, "s", "k", "dflt"), "dflt");
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(set_profile_string(name, "s", "k", "v"));
    EXPECT_EQ(read_file(name), "[s]\nk=v\n");
}

// A fresh object is closed and refuses look-ups. Opening a path that does not exist yet for
// writing succeeds with no lines.
TEST_F(IniFile, ChecksAndTheirErrors) {
    vek_ini_file ini;
    EXPECT_TRUE(ini.is_closed());
    expect_error<vek::FileError>([&] { ini.set_file_name(""); }, "File Name is empty!", 310);
    expect_error<vek::AlgoError>([&] { ini.get_value("s", "k", ""); }, "Ini-file wasn't opened!", 222);
    expect_error<vek::AlgoError>([&] { ini.set_value("s", "k", ""); }, "Ini-file wasn't opened!", 222);
    ini.open(file(), false);
    expect_error<vek::AlgoError>([&] { ini.get_value("", "k", ""); }, "Section's name is empty!", 216);
    expect_error<vek::AlgoError>([&] { ini.set_value("s", "", "v"); }, "Key's name is empty!", 218);
    expect_error<vek::AlgoError>([&] { ini.delete_key("", ""); }, "Section's name is empty!", 216);
    // Refused look-ups and writes add nothing and leave the object unmodified.
    EXPECT_TRUE(ini.is_empty());
    EXPECT_FALSE(ini.is_modified());
    // A line break would smuggle lines into the file.
    for (auto fn : std::vector<std::function<void()>>{
             [&] { ini.set_value("s", "k", "v\n[other]"); }, [&] { ini.set_value("s\r", "k", "v"); },
             [&] { ini.get_value("s", "k\n", "d"); }, [&] { ini.get_value("s", "k", "d\nx=1"); }}) {
        EXPECT_THROW(fn(), vek::AlgoError);
    }
    EXPECT_TRUE(ini.is_empty());
    EXPECT_FALSE(ini.is_modified());

    // A folder and a FIFO are refused as files to read.
    fs::create_directory(file("folder.ini"));
    vek_ini_file folder;
    expect_error<vek::FileError>([&] { folder.open(file("folder.ini"), false); }, "Can't open file for reading!", 276);
    ASSERT_EQ(::mkfifo(file("pipe.ini").c_str(), 0600), 0);  // never waited on
    vek_ini_file pipe;
    expect_error<vek::FileError>([&] { pipe.open(file("pipe.ini"), false); }, "Can't open file for reading!", 276);
    // Opening under a missing folder succeeds, because nothing is read, and only saving fails.
    vek_ini_file nowhere;
    nowhere.open(file("no/such/dir.ini"), false);
    nowhere.set_value("s", "k", "v");
    expect_error<vek::FileError>([&] { nowhere.save(); }, "Can't open file for writing!", 297);
    // discard drops the pending change, so the destructor has nothing to save.
    nowhere.discard();

    write_file(file(), "[s]\nk=v\n");
    // The one-call getter returns an empty string, not the default, when a name is empty. The
    // one-call setter returns false on any error, and the file stays as it was.
    EXPECT_EQ(get_profile_string(file(), "", "k", "d"), "");
    EXPECT_EQ(get_profile_string(file(), "s", "", "d"), "");
    EXPECT_EQ(get_profile_string("", "s", "k", "d"), "");
    EXPECT_FALSE(set_profile_string(file(), "", "k", "v"));
    EXPECT_FALSE(set_profile_string(file(), "s", "", "v"));
    EXPECT_FALSE(set_profile_string("", "s", "k", "v"));
    EXPECT_FALSE(set_profile_string(file("no/such/dir.ini"), "s", "k", "v"));
    EXPECT_FALSE(set_profile_string(file("folder.ini"), "s", "k", "v"));
    EXPECT_EQ(read_file(file()), "[s]\nk=v\n");
}

// What a value may hold: anything the reader gives back as it was written.
TEST_F(IniFile, EveryValueWrittenReadsBackExactly) {
    // Values that look like syntax elsewhere, such as "=", brackets, "#" or quotes, plus tabs, a
    // high byte, an empty value and a 3000-byte value, are all held as written.
    const std::string held[] = {
        "run 2/a.tif", "a=b", "[x]", "#1", "100%", "caf\xe9", "a\tb", "x\\y", "\"quoted\"", "", std::string(3000, 'v'),
    };
    for (const std::string& value : held) {
        write_file(file(), "[s]\nk=old ; note\n");
        ASSERT_TRUE(set_profile_string(file(), "s", "k", value)) << value;
        // The blank before the old comment goes, and the comment follows the new value directly.
        EXPECT_EQ(read_file(file()), "[s]\nk=" + value + "; note\n");
        EXPECT_EQ(get_profile_string(file(), "s", "k", ""), value);
    }
}

// What the syntax cannot carry is refused with a text naming key and value,
// before any line changes; the file stays as it was.
TEST_F(IniFile, ValuesTheFileCannotHoldAreRefusedNamingKeyAndValue) {
    // Each value the syntax cannot carry, with the reason the message gives. A NUL is named as \0
    // in the message.
    const struct {
        std::string value;
        const char* why;
        std::string shown = {};  // the value as the message names it, when not as it is
    } rows[] = {
        {std::string("a\0b", 3), "it holds a NUL character", "a\\0b"},
        {"wing; flap 20", "it holds a \";\", which starts a comment"},
        {"cal;1.cls", "it holds a \";\", which starts a comment"},
        {";", "it holds a \";\", which starts a comment"},
        {" T1", "it begins or ends with white space"},
        {"T1 ", "it begins or ends with white space"},
        {"T1\t", "it begins or ends with white space"},
        {" ", "it begins or ends with white space"},
        {"a\nb", "it holds a line break"},
        {"a\rb", "it holds a line break"},
    };
    const std::string before = "[test]\ntest_id=T0\n";
    for (const auto& r : rows) {
        write_file(file(), before);
        vek_ini_file ini;
        ini.open(file(), false);
        try {
            // The refusal comes before any line changes, as the checks after the catch confirm.
            ini.set_value("test", "test_id", r.value);
            ADD_FAILURE() << "accepted: " << r.value;
        } catch (const vek::AlgoError& e) {
            EXPECT_EQ(std::string(e.msg), "The value \"" + (r.shown.empty() ? r.value : r.shown) +
                                              "\" of the key \"test_id\" cannot be saved in an ini-file: " + r.why +
                                              "!");
            EXPECT_STREQ(e.file, "vek_ini_file");
        }
        EXPECT_FALSE(ini.is_modified()) << r.value;
        EXPECT_EQ(ini.get_lines(), (std::vector<std::string>{"[test]", "test_id=T0"})) << r.value;
        ini.close();
        // The one-call setter refuses the same values, for an existing key and a new one alike,
        // and the file keeps its old text.
        EXPECT_FALSE(set_profile_string(file(), "test", "test_id", r.value)) << r.value;
        EXPECT_FALSE(set_profile_string(file(), "test", "other", r.value)) << r.value;
        EXPECT_EQ(read_file(file()), before) << r.value;
        EXPECT_EQ(get_profile_string(file(), "test", "test_id", ""), "T0");
    }
}

TEST_F(IniFile, NamesTheFileCannotFindAgainAreRefused) {
    const struct {
        const char* section;
        const char* key;
        const char* message;
    } rows[] = {
        {"a]b", "k",
         "The section name \"a]b\" cannot be used in an ini-file: it holds a \"]\", which ends a section name!"},
        {" s", "k", "The section name \" s\" cannot be used in an ini-file: it begins or ends with white space!"},
        {"s", "a=b", "The key \"a=b\" cannot be used in an ini-file: it holds a \"=\", which ends a key!"},
        {"s", ";k", "The key \";k\" cannot be used in an ini-file: it starts a comment or a section line!"},
        {"s", "[k", "The key \"[k\" cannot be used in an ini-file: it starts a comment or a section line!"},
        {"s", "k ", "The key \"k \" cannot be used in an ini-file: it begins or ends with white space!"},
    };
    write_file(file(), "[s]\nk=v\n");
    for (const auto& r : rows) {
        vek_ini_file ini;
        ini.open(file(), false);
        // writes 0 tries get_value and 1 tries set_value. Both must refuse the name with the same
        // message.
        for (int writes = 0; writes < 2; ++writes) {
            try {
                if (writes)
                    ini.set_value(r.section, r.key, "v");
                else
                    ini.get_value(r.section, r.key, "d");
                ADD_FAILURE() << r.section << "/" << r.key;
            } catch (const vek::AlgoError& e) {
                EXPECT_STREQ(e.msg, r.message);
            }
        }
        // Neither attempt added a section or key line.
        EXPECT_EQ(ini.get_lines(), (std::vector<std::string>{"[s]", "k=v"}));
        EXPECT_FALSE(set_profile_string(file(), r.section, r.key, "v"));
    }
    EXPECT_EQ(read_file(file()), "[s]\nk=v\n");
    // A key may hold ";" or "[" after its first character.
    EXPECT_TRUE(set_profile_string(file(), "s", "a;b[c", "v"));
    EXPECT_EQ(get_profile_string(file(), "s", "a;b[c", ""), "v");
}

TEST_F(IniFile, FailedOpenLeavesTheObjectAsItWas) {
    // An object with unsaved changes that fails to open another name keeps
    // its name, flags and lines, and still saves its changes where they belong.
    fs::create_directory(file("folder.ini"));
    ASSERT_EQ(::mkfifo(file("pipe.ini").c_str(), 0600), 0);
    const struct {
        std::string name;
        bool read_only;
        const char* error;
    } cases[] = {
        {file("folder.ini"), false, "Can't open file for reading!"},
        {file("pipe.ini"), false, "Can't open file for reading!"},
        {file("pipe.ini"), true, "Can't open file for reading!"},
        {file("absent.ini"), true, "File doesn't exist! Cannot create file because the mode is read-only!"},
        {"", false, "File Name is empty!"},
    };
    // Each failed open of another name must leave the first file's unsaved change intact.
    for (const auto& c : cases) {
        write_file(file(), "[s]\nk=v\n");
        {
            vek_ini_file ini;
            ini.open(file(), false);
            ini.set_value("s", "k", "changed");
            const std::vector<std::string> lines = ini.get_lines();
            try {
                // The failing open comes after the change, so the object still holds unsaved lines
                // when the error is thrown.
                ini.open(c.name, c.read_only);
                ADD_FAILURE() << "no error for " << c.name;
            } catch (const vek::FileError& e) {
                EXPECT_STREQ(e.msg, c.error) << c.name;
            }
            EXPECT_EQ(ini.get_file_name(), file()) << c.name;
            EXPECT_EQ(ini.get_lines(), lines) << c.name;
            EXPECT_TRUE(ini.is_modified()) << c.name;
            EXPECT_FALSE(ini.is_read_only()) << c.name;
            EXPECT_FALSE(ini.is_closed()) << c.name;
            EXPECT_EQ(ini.get_value("s", "k", "d"), "changed") << c.name;
        }
        // The destructor saved the change to the first file, so it still knew its own name.
        EXPECT_EQ(read_file(file()), "[s]\nk=changed\n") << c.name;
        // The failed opens did not create, replace or remove any of the paths they tried.
        EXPECT_TRUE(fs::is_fifo(file("pipe.ini"))) << c.name;
        EXPECT_TRUE(fs::is_directory(file("folder.ini"))) << c.name;
        EXPECT_FALSE(fs::exists(file("absent.ini"))) << c.name;
    }
    // A closed object stays closed when its first open fails.
    vek_ini_file fresh;
    EXPECT_THROW(fresh.open(file("pipe.ini"), false), vek::FileError);
    EXPECT_TRUE(fresh.is_closed());
    EXPECT_EQ(fresh.get_file_name(), "");
}

// Values are read whole past 5000 bytes, and CRLF ends a line like LF.
TEST_F(IniFile, CrLfAndLongLinesAreReadWhole) {
    const std::string long_value(5000, 'x');
    write_file(file(), "[s]\r\nk = " + long_value + " ;c\r\nother=1\r\n\r\n[t]\r\n");
    EXPECT_EQ(get_profile_string(file(), "s", "k", ""), long_value);
    EXPECT_EQ(get_profile_string(file(), "S", "other", ""), "1");
    EXPECT_TRUE(set_profile_string(file(), "t", "u", long_value + "y"));
    // Saving writes LF line ends. Untouched lines keep their text, spaces and comment included.
    // The new key goes at the end, since [t] is the last section.
    EXPECT_EQ(read_file(file()), "[s]\nk = " + long_value + " ;c\nother=1\n\n[t]\nu=" + long_value + "y\n");
    EXPECT_EQ(get_profile_string(file(), "t", "u", ""), long_value + "y");
}

TEST_F(IniFile, LinesAsLoaded) {
    struct row {
        const char* bytes;
        std::vector<std::string> lines;
    };
    // A final line break adds no empty line, CRLF counts as one break, and a lone CR is a break
    // too.
    const row rows[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\n\nb\r\n", {"", "", "b"}},
        // A lone carriage return ends a line too (old Mac files): a key
        // after it is its own line, not part of the value before it.
        {"[s]\rk=Pn\rm=41\r", {"[s]", "k=Pn", "m=41"}},
        {"a\r\rb\r\nc", {"a", "", "b", "c"}},
    };
    for (const auto& r : rows) {
        write_file(file(), r.bytes);
        vek_ini_file ini;
        ini.open(file(), false);
        EXPECT_EQ(ini.get_lines(), r.lines) << r.bytes;
    }
}

TEST_F(IniFile, SaveAsAndClose) {
    vek_ini_file ini;
    ini.open(file(), false);
    ini.set_value("s", "k", "v");
    // save_as writes the lines to the new name and closes the object.
    ini.save_as(file("copy.ini"));
    EXPECT_TRUE(ini.is_closed());
    EXPECT_FALSE(ini.is_modified());
    EXPECT_EQ(read_file(file("copy.ini")), "[s]\nk=v\n");
    // The original name was never written, because the object only ever saved under the new one.
    EXPECT_FALSE(fs::exists(file()));

    vek_ini_file dropped;
    dropped.open(file("copy.ini"), false);
    dropped.set_value("s", "k", "changed");
    // discard closes without saving, so the file keeps its old value.
    dropped.discard();
    EXPECT_EQ(read_file(file("copy.ini")), "[s]\nk=v\n");
}

TEST_F(IniFile, SaveAsOntoAFileTheUserMayNotWriteIsRefused) {
    // With the folder open to everyone, a write through a new file placed in it would be allowed.
    // So only the target file's own read-only mode can stop save_as.
    lumeter_test::open_folder_to_all(dir_.path().string());
    write_file(file("locked.ini"), "[s]\nk=old\n");
    ::chmod(file("locked.ini").c_str(), 0444);
    // 0: refused with the save's error, 1: saved.
    const int code = lumeter_test::run_unprivileged([&] {
        vek_ini_file ini;
        ini.open(file("f.ini"), false);
        ini.set_value("s", "k", "new");
        try {
            ini.save_as(file("locked.ini"));
            return 1;
        } catch (const vek::FileError& e) {
            ini.discard();
            return std::string(e.msg) == "Can't open file for writing!" ? 0 : 2;
        }
    });
    // Root ignores file modes, so the test is skipped when it cannot run as another user.
    if (code == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests cannot drop root here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(file("locked.ini")), "[s]\nk=old\n");
}

TEST_F(IniFile, FailedSaveAtDestructionIsLogged) {
    // log_capture collects log records, so the destructor's report can be inspected.
    lumeter_test::log_capture log;
    {
        vek_ini_file ini;
        ini.open(file("no/dir.ini"), false);
        ini.set_value("s", "k", "v");
    }
    // The report must come at level 1 and name the path whose changes were lost.
    bool reported = false;
    for (const auto& r : log.records())
        if (r.level == 1 && r.text.find("no/dir.ini were not saved") != std::string::npos) reported = true;
    EXPECT_TRUE(reported);
}

TEST_F(IniFile, SaveKeepsPermissionsAndFollowsLinks) {
    write_file(file(), "[s]\nk=1\n");
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file(), file("link.ini"));
    // Writing through the link changes the target's text, leaves the link a link, and keeps the
    // target's owner-rw and group-r mode.
    EXPECT_TRUE(set_profile_string(file("link.ini"), "s", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(file("link.ini")));
    EXPECT_EQ(read_file(file()), "[s]\nk=2\n");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A file-size limit makes the write fail half-way: the old file must survive
// whole and no temporary file may be left behind.
TEST_F(IniFile, FailureDuringSaveKeepsTheOldFile) {
    const std::string old_text = "[s]\nk=1\n; keep me\n";
    write_file(file(), old_text);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes is room for the old text, which is under 20 bytes, but not for the new 1000-byte
    // value.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = set_profile_string(file(), "s", "k", std::string(1000, 'v'));
    // The limit and handler are restored at once so that later writes in the process are not cut
    // short.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(read_file(file()), old_text);
    // Only f.ini may remain in the folder; a leftover temporary file would raise the count.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(IniFile, ProfileNumbersCarryADecimalComma) {
    EXPECT_TRUE(set_profile_double(file(), "paint", "A", 0.25));
    EXPECT_TRUE(set_profile_double(file(), "paint", "B", -1234.5));
    EXPECT_TRUE(set_profile_int(file(), "paint", "N", 7));
    EXPECT_TRUE(set_profile_double(file(), "paint", "C", 1e-7));
    // Doubles are written with a decimal comma, and small ones with an exponent. Ints are written
    // plainly, and every key goes in the order set.
    EXPECT_EQ(read_file(file()), "[paint]\nA=0,25\nB=-1234,5\nN=7\nC=1e-07\n");
    EXPECT_EQ(from_text_comma(get_profile_string(file(), "paint", "A", ""), 0.0), 0.25);
    // The number setters report a failed write as false, like set_profile_string.
    EXPECT_FALSE(set_profile_double(file("no/dir.ini"), "paint", "A", 1.0));
    EXPECT_FALSE(set_profile_int("", "paint", "N", 1));
}

TEST_F(IniFile, SameBytesUnderACommaLocale) {
    lumeter_test::comma_locale guard;
    LUMETER_REQUIRE_COMMA_LOCALE(guard);
    check_set_rows(file());
    EXPECT_TRUE(set_profile_double(file("n.ini"), "paint", "A", 0.25));
    EXPECT_TRUE(set_profile_int(file("n.ini"), "paint", "N", 1234567));
    // No thousands grouping or point appears even under the comma locale: 1234567 and 0,25 are the
    // same bytes as without it.
    EXPECT_EQ(read_file(file("n.ini")), "[paint]\nA=0,25\nN=1234567\n");
    EXPECT_EQ(from_text_comma(get_profile_string(file("n.ini"), "paint", "A", ""), 0.0), 0.25);
}

// has_key searches every occurrence of the section, while get_value stops at the first. A key with
// an empty value counts as present, but a commented-out one does not.
TEST_F(IniFile, HasKeyAddsNothing) {
    write_file(file(), sample);
    vek_ini_file ini;
    ini.open(file(), true);
    const std::vector<std::string> lines = ini.get_lines();
    EXPECT_TRUE(ini.has_key("camera", "WIDTH"));
    EXPECT_TRUE(ini.has_key("Camera", "second"));  // a later occurrence of the section
    EXPECT_TRUE(ini.has_key("paint", "empty"));
    EXPECT_FALSE(ini.has_key("paint", "absent"));
    EXPECT_FALSE(ini.has_key("nowhere", "a"));
    EXPECT_FALSE(ini.has_key("Camera", "note"));  // commented out
    EXPECT_EQ(ini.get_lines(), lines);
    // has_key refuses an empty section name like the other look-ups.
    EXPECT_THROW(ini.has_key("", "a"), vek::AlgoError);
}

// A file that begins with a byte-order mark: a UTF-8 one is skipped (the
// first section is seen) and written back; UTF-16 is refused, naming the
// encoding, and the file is left as it is.
class IniFileEncoding : public ::testing::TestWithParam<vek::text_encoding> {
protected:
    std::string file(const std::string& name = "f.ini") const { return dir_.file(name); }
    // encoded converts the text into the parameter's encoding, so one test body covers every
    // encoding in text_file_encodings.
    std::string encoded(const std::string& text) const { return lumeter_test::in_encoding(text, GetParam()); }
    lumeter_test::temp_dir dir_;
};

TEST_P(IniFileEncoding, FirstSectionIsSeenAndTheMarkKept) {
    const std::string text = "[S]\r\nk=5\r\n[T]\r\nm=1\r\n";
    write_file(file(), encoded(text));
    // Encodings that cannot be read are refused. The getter gives an empty string, the setter
    // false, and open throws an error naming the encoding and the file.
    if (!vek::readable_encoding(GetParam())) {
        EXPECT_EQ(get_profile_string(file(), "S", "k", "d"), "");
        EXPECT_FALSE(set_profile_string(file(), "S", "j", "6"));
        EXPECT_EQ(read_file(file()), encoded(text));
        vek_ini_file ini;
        try {
            ini.open(file(), false);
            ADD_FAILURE() << "opened";
        } catch (const vek::FileError& e) {
            EXPECT_NE(std::string(e.msg).find(vek::encoding_name(GetParam())), std::string::npos) << e.msg;
            EXPECT_NE(std::string(e.msg).find(file()), std::string::npos) << e.msg;
        }
        EXPECT_TRUE(ini.is_closed());
        EXPECT_EQ(read_file(file()), encoded(text));
        return;
    }
    // The first section is found despite the mark, and sections match without regard to case.
    EXPECT_EQ(get_profile_string(file(), "S", "k", "d"), "5");
    EXPECT_EQ(get_profile_string(file(), "t", "m", "d"), "1");
    EXPECT_TRUE(set_profile_string(file(), "S", "j", "6"));
    EXPECT_TRUE(set_profile_string(file(), "S", "k", "7"));
    // The file is written back in its encoding, and its CRLF line ends become LF.
    EXPECT_EQ(read_file(file()), encoded("[S]\nk=7\nj=6\n[T]\nm=1\n"));

    vek_ini_file ini;
    ini.open(file(), false);
    // has_byte_order_mark is expected true only for utf8_bom.
    EXPECT_EQ(ini.has_byte_order_mark(), GetParam() == vek::text_encoding::utf8_bom);
    EXPECT_EQ(ini.get_lines().front(), "[S]");
    // Saved under another name, the file keeps its encoding too.
    ini.set_value("T", "m", "2");
    ini.save_as(file("copy.ini"));
    EXPECT_EQ(read_file(file("copy.ini")), encoded("[S]\nk=7\nj=6\n[T]\nm=2\n"));
}

TEST_P(IniFileEncoding, FileOfNothingButTheMark) {
    write_file(file(), encoded(""));
    if (!vek::readable_encoding(GetParam())) {
        EXPECT_FALSE(set_profile_string(file(), "s", "k", "v"));
        EXPECT_EQ(read_file(file()), encoded(""));
        return;
    }
    // A file holding only the mark reads as empty: the default comes back, and a write adds the
    // section and the key.
    EXPECT_EQ(get_profile_string(file(), "s", "k", "d"), "d");
    EXPECT_TRUE(set_profile_string(file(), "s", "k", "v"));
    EXPECT_EQ(read_file(file()), encoded("[s]\nk=v\n"));
}

INSTANTIATE_TEST_SUITE_P(Encodings, IniFileEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

// A plain walk over the lines, parsing each line at each look-up: what the
// look-ups of the object must give after any sequence of edits.
struct walked_ini {
    // The file as lines without line ends, in the same form as get_lines returns.
    std::vector<std::string> lines;

    // Only blanks and tabs are trimmed. A line of nothing but those gives an empty string.
    static std::string trim(const std::string& s) {
        const size_t b = s.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
    }
    // Names are compared without regard to ASCII case, as by the object.
    static bool same(const std::string& a, const std::string& b) { return vek::equal_no_case(a, b); }
    // kind: 0 ignored, 1 section, 2 key; name; value; comment.
    static std::tuple<int, std::string, std::string, std::string> parse(const std::string& line) {
        // A blank line or one starting with ";" after trimming is ignored, so an indented comment
        // holding "=" is not a key.
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';') return {0, "", "", ""};
        // The section name runs up to the first "]" and is trimmed: "  [b]  " gives b, and "[a",
        // with no "]", gives a.
        if (t[0] == '[') return {1, trim(t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1)), "", ""};
        // Key lines are cut on the untrimmed line. Without "=", the whole line is both the name
        // and the value, so "Name" is its own value.
        const size_t eq = line.find('=');
        const size_t vs = eq == std::string::npos ? 0 : eq + 1;
        // The value ends at the first ";" after the "=". The comment keeps that ";" and everything
        // after it, so it can be appended back unchanged.
        const size_t semi = line.find(';', vs);
        return {2, trim(line.substr(0, eq)), trim(line.substr(vs, semi == std::string::npos ? std::string::npos : semi - vs)),
                semi == std::string::npos ? std::string() : line.substr(semi)};
    }
    // Returns the index of the key, or npos. Without create, the search resumes in any later
    // occurrence of the section. With create, the first other section after a wanted one ends the
    // search, and an empty key line is inserted before it.
    size_t find(const std::string& section, const std::string& key, bool create) {
        bool in = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            auto [kind, name, value, comment] = parse(lines[i]);
            if (kind == 1) {
                const bool wanted = same(name, section);
                if (create && in && !wanted) {
                    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), key + "=");
                    return i;
                }
                in = wanted;
            } else if (kind == 2 && in && !name.empty() && same(name, key)) {
                // Lines with an empty name, such as "=v", never match a key.
                return i;
            }
        }
        if (!create) return std::string::npos;
        // If the file ends inside the wanted section, only the key is appended. Otherwise the
        // section line is appended first, with the name as given.
        if (!in) lines.push_back("[" + section + "]");
        lines.push_back(key + "=");
        return lines.size() - 1;
    }
    void set(const std::string& section, const std::string& key, const std::string& value) {
        const size_t i = find(section, key, true);
        // The key is rewritten in the caller's case and keeps the old line's comment.
        lines[i] = key + "=" + value + std::get<3>(parse(lines[i]));
    }
    std::string get(const std::string& section, const std::string& key, const std::string& default_value) {
        const size_t i = find(section, key, true);
        const std::string value = std::get<2>(parse(lines[i]));
        if (!value.empty()) return value;
        // As in the object, a missing or empty value is replaced in the lines by the default,
        // which is then returned.
        lines[i] = key + "=" + default_value + std::get<3>(parse(lines[i]));
        return default_value;
    }
};

// The look-ups go through an index made once and kept by the edits; after
// any mix of reads, writes and deletions, each gives what a walk over the
// lines gives, and the lines are the same.
TEST_F(IniFile, LookUpsAfterEditsMatchAWalkOverTheLines) {
    // "A" tests case-blindness, and " b " is trimmed before each call but written as is into the
    // file's section lines. "x y" holds an inner blank.
    const char* const sections[] = {"a", "A", "b", " b ", "c"};
    const char* const keys[] = {"k", "K", "j", "x y"};
    // Extra lines feed the parser's edge cases: a comment, a blank, a nameless key, a key without
    // "=", an unclosed and a padded section line, and a spaced key with a comment.
    const char* const extra[] = {"; note", "", "orphan=1", "=v", "k ; c", "[a", "  [b]  ", "j = 3 ;c"};
    std::mt19937 random(44);
    // list binds as a reference to the array, so sizeof gives the element count.
    auto pick = [&](auto& list) { return list[random() % (sizeof list / sizeof list[0])]; };
    for (int round = 0; round < 200; ++round) {
        walked_ini walk;
        // Each round builds a file of up to 11 random lines. An empty file is possible.
        for (int n = random() % 12; n > 0; --n) {
            switch (random() % 3) {
                case 0: walk.lines.push_back(std::string("[") + pick(sections) + "]"); break;
                case 1: walk.lines.push_back(std::string(pick(keys)) + "=" + std::to_string(random() % 10)); break;
                default: walk.lines.push_back(pick(extra)); break;
            }
        }
        std::string text;
        for (const std::string& line : walk.lines) text += line + "\n";
        write_file(file(), text);
        vek_ini_file ini;
        ini.open(file(), false);
        for (int step = 0; step < 30; ++step) {
            const std::string section = pick(sections), key = pick(keys);
            // Calls use the trimmed name, since padded names are refused.
            const std::string trimmed = walked_ini::trim(section);
            const std::string value = std::to_string(random() % 100);
            SCOPED_TRACE(text + " / step " + std::to_string(step) + " " + trimmed + "/" + key);
            switch (random() % 4) {
                case 0:
                    EXPECT_EQ(ini.get_value(trimmed, key, value), walk.get(trimmed, key, value));
                    break;
                case 1:
                    ini.set_value(trimmed, key, value);
                    walk.set(trimmed, key, value);
                    break;
                case 2: {
                    // Deletion is tried only where the model finds the key, since deleting an
                    // absent key throws. The model erases the same line, the first match across
                    // every occurrence of the section.
                    const size_t i = walk.find(trimmed, key, false);
                    EXPECT_EQ(ini.has_key(trimmed, key), i != std::string::npos);
                    if (i != std::string::npos) {
                        ini.delete_key(trimmed, key);
                        walk.lines.erase(walk.lines.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                    break;
                }
                default:
                    EXPECT_EQ(ini.has_key(trimmed, key), walk.find(trimmed, key, false) != std::string::npos);
                    break;
            }
            // The lines are compared after every step, so the first divergence ends the round with
            // its trace.
            ASSERT_EQ(ini.get_lines(), walk.lines);
        }
        // discard keeps the object's destructor from saving the round's edits.
        ini.discard();
    }
}

// A read-only object gives the values as they stand and adds no line for a
// key it lacks.
TEST_F(IniFile, ReadOnlyLookUpsAddNoLines) {
    write_file(file(), sample);
    vek_ini_file ini;
    ini.open(file(), true);
    const std::vector<std::string> lines = ini.get_lines();
    EXPECT_EQ(ini.get_value("camera", "width", "d"), "1024");
    // In read-only mode an absent key, in a known section or an unknown one, returns an empty
    // string and adds no line.
    EXPECT_EQ(ini.get_value("camera", "absent", "d"), "");
    EXPECT_EQ(ini.get_value("nowhere", "absent", "d"), "");
    EXPECT_EQ(ini.get_lines(), lines);
}

// With thousands of keys the look-ups go through a table probed by part of
// each key's hash: keys that share a slot or differ only in letter case,
// repeated keys and sections, absent keys and keys just set are found as a
// walk over the lines finds them.
TEST_F(IniFile, ManyKeysAreFoundAsAWalkOverTheLinesFindsThem) {
    walked_ini walk;
    std::mt19937 random(7919);
    // Section a appears twice. Each section gets 1500 keys drawn from 2500 numbers, so keys repeat
    // within a section, and odd numbers use a capital K.
    const char* const sections[] = {"a", "B", "a", "c"};
    for (const char* section : sections) {
        walk.lines.push_back(std::string("[") + section + "]");
        for (int i = 0; i < 1500; ++i) {
            const int key = static_cast<int>(random() % 2500);
            walk.lines.push_back((key % 2 ? "K" : "k") + std::to_string(key) + "=" + std::to_string(i));
        }
    }
    std::string text;
    for (const std::string& line : walk.lines) text += line + "\n";
    write_file(file(), text);
    vek_ini_file ini;
    ini.open(file(), false);
    for (int step = 0; step < 400; ++step) {
        // "d" names no section, and "A" matches the two a sections, so look-ups also hit missing
        // sections and case differences.
        const std::string section = std::string(1, "abcdA"[random() % 5]);
        // Numbers up to 2749 reach past the written range, and the random letter case differs from
        // the file's.
        const std::string key = (random() % 2 ? "k" : "K") + std::to_string(random() % 2750);
        const std::string value = std::to_string(step);
        SCOPED_TRACE(section + "/" + key + " step " + std::to_string(step));
        switch (random() % 3) {
            case 0: EXPECT_EQ(ini.get_value(section, key, value), walk.get(section, key, value)); break;
            case 1:
                ini.set_value(section, key, value);
                walk.set(section, key, value);
                // A read right after a write must see the new value, so the index has to follow
                // each set_value.
                EXPECT_EQ(ini.get_value(section, key, "d"), value);
                break;
            default:
                EXPECT_EQ(ini.has_key(section, key), walk.find(section, key, false) != std::string::npos);
                break;
        }
    }
    // The many get_value defaults and set_value lines must land exactly where the model puts them.
    EXPECT_EQ(ini.get_lines(), walk.lines);
    ini.discard();
}

// Opened from bytes read before, an object is what opening the file
// read-only makes; an encoding it cannot read is refused as by a load, and
// leaves the object as it was.
TEST_F(IniFile, OpenedFromTheBytesOfTheFileAsFromTheFile) {
    // The text mixes CRLF, LF and a lone CR and has no final line break.
    const std::string text = "[s]\r\nk = 1 ; c\n\n[t]\rj=2";
    // The bytes before the text form the UTF-8 mark, matching the utf8_bom encoding passed to
    // open_text below.
    write_file(file(), "\xEF\xBB\xBF" + text);
    vek_ini_file loaded;
    loaded.open(file(), true);
    vek_ini_file given;
    // open_text gets the text without the mark and the encoding separately. The result must equal
    // a read-only load of the file.
    given.open_text(file(), text, vek::text_encoding::utf8_bom);
    EXPECT_EQ(given.get_lines(), loaded.get_lines());
    EXPECT_EQ(given.text(), loaded.text());
    EXPECT_TRUE(given.is_read_only());
    EXPECT_FALSE(given.is_closed());
    EXPECT_EQ(given.get_file_name(), file());
    EXPECT_EQ(given.get_value("T", "J", "d"), "2");
    EXPECT_EQ(given.get_value("s", "absent", "d"), "");
    // An object opened from text is read-only, so writes are refused.
    EXPECT_THROW(given.set_value("s", "k", "3"), vek::AlgoError);

    vek_ini_file refused;
    try {
        // UTF-16 text is refused with an error naming it.
        refused.open_text(file("other.ini"), std::string("[\0s\0]\0", 6), vek::text_encoding::utf16le);
        ADD_FAILURE() << "no error";
    } catch (const vek::FileError& e) {
        EXPECT_NE(std::string(e.msg).find("UTF-16"), std::string::npos) << e.msg;
    }
    // The refused object stays as new: closed, not read-only, unnamed and empty.
    EXPECT_TRUE(refused.is_closed());
    EXPECT_FALSE(refused.is_read_only());
    EXPECT_EQ(refused.get_file_name(), "");
    EXPECT_TRUE(refused.is_empty());
}

}  // namespace
