/*
 * Exercises the helpers of vek's named data set: storing a default only into an absent or empty
 * key, reading only a held value of the asked type, replacing stored copies, and raising BadCast
 * on a type mismatch. Keys with slashes pass through nodes, so "a/b/x" also makes node "a/" hold
 * the key "b/x". gtest builds the fixture afresh for each test, so every test starts from an empty
 * set and sees no other test's entries.
 */
#include "vekDataTypes.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct DataTypes : ::testing::Test {
    vek::simpleNamedDataSet set;
};

TEST_F(DataTypes, GetOrInitStoresTheDefaultOnce) {
    double first = 1.5;
    EXPECT_EQ(vek::get_or_init(set, "a/b/x", first), 1.5);
    double second = 7.0;
    // The second default is ignored because the key already holds 1.5.
    EXPECT_EQ(vek::get_or_init(set, "a/b/x", second), 1.5);
    EXPECT_EQ(vek::get_value<double>(set.value("a/b/x")), 1.5);
    // Node "a/" reports the rest of the path, "b/x", as one of its keys.
    EXPECT_TRUE(set.node("a/").has_key("b/x"));
}

TEST_F(DataTypes, EmptyNodeIsTreatedAsAbsent) {
    set.value("k");  // created, empty
    std::string def = "default";
    // An empty value counts as absent, so the default is written into it and returned.
    EXPECT_EQ(vek::get_or_init(set, "k", def), "default");
    EXPECT_EQ(vek::get_value<std::string>(set.value("k")), "default");
}

// Reading where a value may be absent, empty or of another type: only a
// held value of the type asked for is taken, and nothing is created.
TEST_F(DataTypes, GetIfHeldTakesOnlyAHeldValueOfItsType) {
    vek::set_entry(set, "d", 2.5);
    vek::set_entry<std::string>(set, "s", "text");
    set.value("empty");  // created, empty
    // A row expecting -1.0 shows that get_if_held left its output untouched, since the loop seeds
    // value with -1.0.
    const struct {
        const char* key;
        bool held;
        double expected;
    } rows[] = {{"d", true, 2.5}, {"s", false, -1.0}, {"empty", false, -1.0}, {"absent", false, -1.0}};
    for (const auto& r : rows) {
        double value = -1.0;
        EXPECT_EQ(vek::get_if_held(set, r.key, value), r.held) << r.key;
        EXPECT_EQ(value, r.expected) << r.key;
    }
    // The failed reads created nothing, and the empty value stayed empty.
    EXPECT_FALSE(set.has_key("absent"));
    EXPECT_TRUE(set.value("empty").is_empty());
}

TEST_F(DataTypes, WrongTypeRaisesBadCastWithTheSiteLine) {
    vek::set_entry<std::string>(set, "s", "text");
    vek::set_entry(set, "d", 2.5);
    struct row {
        std::function<void()> call;
        int line;
    };
    // Each row pairs a call that must throw BadCast with the site its error must record; the first
    // two rows share one site.
    const row rows[] = {
        {[&] { int v = 3; vek::get_or_init(set, "s", v); }, 795},
        {[&] { vek::get_value<int>(set.value("d")); }, 795},
        {[&] { vek::set_value<std::string>(set.value("d"), "x"); }, 805},
        {[&] {
             vek::entryValue<int> i(1);
             vek::entryValue<double> d(1.0);
             // Assigning across entryValue types fails in the same way as the set's own casts.
             i.assign(d);
         },
         294},
    };
    for (const row& r : rows) {
        try {
            r.call();
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << "no error for line " << r.line;
        } catch (const vek::BadCast& e) {
            EXPECT_EQ(e.code, 10);
            EXPECT_EQ(e.line, r.line);
            EXPECT_STREQ(e.file, "vekDataTypes");
            EXPECT_STREQ(e.msg, "Bad Any Cast!");
        }
    }
    // A failed cast leaves both stored values as they were.
    EXPECT_EQ(vek::get_value<std::string>(set.value("s")), "text");
    EXPECT_EQ(vek::get_value<double>(set.value("d")), 2.5);
}

TEST_F(DataTypes, RefEntryCannotBeSetAndClonesIndependently) {
    std::string caller = "one";
    vek::entryRef<std::string> ref(&caller);
    try {
        // Setting through a ref raises StateError with code 5 instead of writing to caller.
        ref.set("two");
        FAIL();
    } catch (const vek::StateError& e) {
        EXPECT_EQ(e.code, 5);
        EXPECT_EQ(e.line, 578);
        EXPECT_STREQ(e.msg, "Attempted to assign value to a const ref");
    }
    // The clone keeps its own value as it was at cloning time, so changing caller afterwards still
    // leaves it "one".
    auto clone = ref.clone();
    caller = "changed";
    EXPECT_EQ(*static_cast<vek::entry<std::string>&>(*clone).get(), "one");
}

TEST_F(DataTypes, SetValueReplacesAndNodeCopiesTheValue) {
    int v = 4;
    vek::set_entry(set, "n/i", v);
    v = 9;  // the node holds its own copy
    EXPECT_EQ(vek::get_value<int>(set.value("n/i")), 4);
    // A second set_entry on the same key replaces the stored value.
    vek::set_entry(set, "n/i", 11);
    EXPECT_EQ(vek::get_value<int>(set.value("n/i")), 11);
}

TEST_F(DataTypes, MissingNodeWithoutCreateRaises) {
    // With create false, a missing node throws AlgoError instead of being made, and the failed
    // lookup leaves no node behind.
    EXPECT_THROW(set.node("nowhere/", false), vek::AlgoError);
    EXPECT_FALSE(set.has_node("nowhere"));
    EXPECT_THROW(set.value("nowhere/k", false), vek::AlgoError);
}

}  // namespace
