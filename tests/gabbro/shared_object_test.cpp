#include "shared_object.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A published value that counts its destructions.
struct counted_flag : ref_counted {
    static int destroyed;
    int value = 0;
    ~counted_flag() override { ++destroyed; }
    void destroy_object() override {}
};
int counted_flag::destroyed = 0;

// Publishes a new flag when the name is new, as the program's holders do.
struct flag_handle : shared_object_base {
    explicit flag_handle(const char* name) : shared_object_base(name, nullptr) {
        if (created()) reset(new counted_flag);
    }
    counted_flag* flag() const { return static_cast<counted_flag*>(held()); }
};

TEST(SharedObject, SecondHandleAdoptsTheFirstOnesObject) {
    counted_flag::destroyed = 0;
    {
        flag_handle first("test_adopt");
        EXPECT_TRUE(first.created());
        ASSERT_TRUE(first.is_valid());
        EXPECT_EQ(first.flag()->count(), 1);
        {
            flag_handle second("test_adopt");
            EXPECT_FALSE(second.created());
            EXPECT_EQ(second.flag(), first.flag());
            EXPECT_EQ(first.flag()->count(), 2);
        }
        EXPECT_EQ(first.flag()->count(), 1);
        EXPECT_EQ(counted_flag::destroyed, 0);
    }
    EXPECT_EQ(counted_flag::destroyed, 1);
}

TEST(SharedObject, CreatorGoesFirstObjectLivesOn) {
    counted_flag::destroyed = 0;
    auto* first = new flag_handle("test_order");
    flag_handle second("test_order");
    counted_flag* flag = first->flag();
    delete first;
    EXPECT_EQ(counted_flag::destroyed, 0);
    EXPECT_EQ(second.flag(), flag);
    EXPECT_EQ(flag->count(), 1);
}

TEST(SharedObject, HandleBeforePublishingHoldsNothing) {
    shared_object_base early("test_early", nullptr);
    EXPECT_TRUE(early.created());
    shared_object_base later("test_early", nullptr);
    EXPECT_FALSE(later.created());
    EXPECT_TRUE(later.is_mapped());
    EXPECT_FALSE(later.is_valid());
}

TEST(SharedObject, NameCarriesTheProcessIdentifier) {
    shared_object_base h("interactive", nullptr);
    EXPECT_EQ(std::string(h.name()), std::to_string(getpid()) + "_interactive");
}

TEST(SharedObject, AnotherProcessDoesNotSeeThisOne) {
    flag_handle mine("test_process");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        flag_handle theirs("test_process");
        _exit(theirs.created() && theirs.flag() != mine.flag() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SharedObject, ResetWithANameMovesToThatName) {
    counted_flag::destroyed = 0;
    flag_handle a("test_reset_a");
    flag_handle b("test_reset_b");
    counted_flag* fb = b.flag();
    a.reset(nullptr, "test_reset_b");
    EXPECT_EQ(counted_flag::destroyed, 1);  // a's own object had no other holder
    EXPECT_EQ(a.flag(), fb);
    EXPECT_EQ(fb->count(), 2);
    a.reset(nullptr, "test_reset_none");
    EXPECT_FALSE(a.is_valid());
    EXPECT_TRUE(a.is_mapped());
}

TEST(SharedObject, NameNeverPointsAtADeletedObject) {
    counted_flag::destroyed = 0;
    shared_object_base watcher("test_dangling", nullptr);  // holds the name open
    {
        shared_object_base publisher("test_dangling", nullptr);
        publisher.reset(new counted_flag);
    }
    EXPECT_EQ(counted_flag::destroyed, 1);
    shared_object_base late("test_dangling", nullptr);
    EXPECT_FALSE(late.is_valid());
}

TEST(SharedObject, NameTooLongLeavesTheHandleUnmapped) {
    std::string name(300, 'n');
    counted_flag* object = new counted_flag;
    object->add_ref();
    {
        shared_object_base h(name.c_str(), object);
        EXPECT_FALSE(h.is_mapped());
        EXPECT_FALSE(h.is_valid());
    }
    object->release();
}

}  // namespace
