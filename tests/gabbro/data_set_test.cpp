#include "data_set.h"

#include <gtest/gtest.h>

#include <string>

#include "vekDataTypes.h"

namespace {

using vek::simpleNamedDataSet;

// A set with a value at the top and a nested set "a" holding a value and a
// set "b" of its own.
void fill(simpleNamedDataSet& set) {
    vek::set_entry(set, "top", 1);
    vek::set_entry<std::string>(set, "a/text", "in a");
    vek::set_entry(set, "a/b/x", 2.5);
}

// A set copied from one of its own nested sets, or into one of them from the
// set that holds it: the copy is read whole before anything is let go.
TEST(DataSet, CopyFromASetThatSharesThisOne) {
    {
        SCOPED_TRACE("from a nested set");
        simpleNamedDataSet set;
        fill(set);
        set.copy_from(set.node("a"));
        EXPECT_FALSE(set.has_key("top"));
        EXPECT_EQ(vek::get_value<std::string>(set.value("text")), "in a");
        EXPECT_EQ(vek::get_value<double>(set.value("b/x")), 2.5);
        EXPECT_FALSE(set.has_node("a"));
    }
    {
        SCOPED_TRACE("into a nested set from the set that holds it");
        simpleNamedDataSet set;
        fill(set);
        simpleNamedDataSet& a = set.node("a");
        a.copy_from(set);
        EXPECT_EQ(vek::get_value<int>(a.value("top")), 1);
        EXPECT_EQ(vek::get_value<std::string>(a.value("a/text")), "in a");
        EXPECT_EQ(vek::get_value<double>(a.value("a/b/x")), 2.5);
        EXPECT_FALSE(a.has_key("text"));
        EXPECT_EQ(vek::get_value<int>(set.value("top")), 1);
    }
}

}  // namespace
