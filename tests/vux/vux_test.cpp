// The project library's load-time objects: the process-wide "Plugins" holder.
#include <gtest/gtest.h>

#include "plugin_manager.h"
#include "typed_shared_object.h"
#include "vek_path.h"

namespace {

TEST(VuxLibrary, LoadingPublishesOnePluginManagerThatLaterModulesShare) {
    // Something of the library is used, so it is loaded into this program.
    ASSERT_EQ(get_extension("a.tif"), "tif");

    shared_object<vek::plugin_manager> later("Plugins", true);
    EXPECT_FALSE(later.created()) << "the library published the name first";
    ASSERT_NE(later.get(), nullptr);
    ASSERT_NE(later.get_holder(), nullptr);
    EXPECT_EQ(later.get_holder()->count(), 2) << "the library's holder and this one";
    {
        shared_object<vek::plugin_manager> another("Plugins", true);
        EXPECT_EQ(another.get(), later.get()) << "no second manager";
        EXPECT_EQ(later.get_holder()->count(), 3);
    }
    EXPECT_EQ(later.get_holder()->count(), 2);
}

}  // namespace
