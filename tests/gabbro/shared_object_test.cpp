/*
 * Tests for named holders of a published, reference-counted object. A shared_object_base handle is
 * opened on a name; the first handle on a name reports created() and may publish an object with
 * reset(), and later handles on the same name adopt that object and raise its count. The tests
 * expect the object to die once, when its last holder goes, whichever handle was made first. They
 * also check that a name is scoped to its process, that reset with a name moves a handle to that
 * name, and that handles behave across threads, across fork and with names that are too long.
 */
#include "shared_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A published value that counts its destructions.
struct counted_flag : ref_counted {
    // Shared by every test in this file, so each test that reads it sets it to 0 first.
    static int destroyed;
    int value = 0;
    ~counted_flag() override { ++destroyed; }
    // Overridden with an empty body, so destructions are seen only through the destructor's count.
    void destroy_object() override {}
};
int counted_flag::destroyed = 0;

// Publishes a new flag when the name is new, as the program's holders do.
struct flag_handle : shared_object_base {
    explicit flag_handle(const char* name) : shared_object_base(name, nullptr) {
        // Only the handle that made the name publishes; a later handle of the same name skips
        // reset and sees the first one's object through held().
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
        // One handle holds the flag, so its count is 1; the test expects each further handle on
        // the name to add one.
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
    // Leaving the outer scope drops the last holder, and only then is the flag destroyed, exactly
    // once.
    EXPECT_EQ(counted_flag::destroyed, 1);
}

TEST(SharedObject, CreatorGoesFirstObjectLivesOn) {
    counted_flag::destroyed = 0;
    auto* first = new flag_handle("test_order");
    flag_handle second("test_order");
    counted_flag* flag = first->flag();
    // The creating handle goes first while second still holds the flag, so the count falls from 2
    // to 1 and nothing is destroyed.
    delete first;
    EXPECT_EQ(counted_flag::destroyed, 0);
    EXPECT_EQ(second.flag(), flag);
    EXPECT_EQ(flag->count(), 1);
}

TEST(SharedObject, HandleBeforePublishingHoldsNothing) {
    // A base handle with a null object makes the name but publishes nothing, so a second handle
    // finds the name (mapped) yet holds no object (not valid).
    shared_object_base early("test_early", nullptr);
    EXPECT_TRUE(early.created());
    shared_object_base later("test_early", nullptr);
    EXPECT_FALSE(later.created());
    EXPECT_TRUE(later.is_mapped());
    EXPECT_FALSE(later.is_valid());
}

TEST(SharedObject, NameCarriesTheProcessIdentifier) {
    shared_object_base h("interactive", nullptr);
    // The stored name is the process id, an underscore and the given name, e.g. pid 4242 gives
    // 4242_interactive.
    EXPECT_EQ(std::string(h.name()), std::to_string(getpid()) + "_interactive");
}

TEST(SharedObject, AnotherProcessDoesNotSeeThisOne) {
    flag_handle mine("test_process");
    // The child opens the same name after the fork; it must be the creator there, with an object
    // other than the one mine holds.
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
    // a drops its own flag, which had no other holder (hence one destruction), and joins b's, so
    // that flag's count goes to 2.
    a.reset(nullptr, "test_reset_b");
    EXPECT_EQ(counted_flag::destroyed, 1);  // a's own object had no other holder
    EXPECT_EQ(a.flag(), fb);
    EXPECT_EQ(fb->count(), 2);
    // Moving to a name nobody has published leaves a mapped but holding nothing.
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
    // The publisher was the flag's only holder, so it dies at scope end even though watcher keeps
    // the name open; late must then find no object rather than the deleted one.
    EXPECT_EQ(counted_flag::destroyed, 1);
    shared_object_base late("test_dangling", nullptr);
    EXPECT_FALSE(late.is_valid());
}

// A published value that knows whether it is still alive, and counts how
// many were made and deleted.
struct race_flag : ref_counted {
    static std::atomic<int> made;
    static std::atomic<int> deleted;
    // Set when the object is made and overwritten by the destructor, so a reader that meets any
    // other value has reached an object being or already destroyed.
    std::atomic<unsigned> alive{0x600D};
    race_flag() { ++made; }
    ~race_flag() override {
        alive = 0xDEAD;
        ++deleted;
    }
    void destroy_object() override {}
};
std::atomic<int> race_flag::made{0};
std::atomic<int> race_flag::deleted{0};

struct race_handle : shared_object_base {
    explicit race_handle(const char* name) : shared_object_base(name, nullptr) {
        if (created()) reset(new race_flag);
    }
    race_flag* flag() const { return static_cast<race_flag*>(held()); }
};

struct handle_race_case {
    int threads;
    int rounds;  // handles made and dropped by each thread
};

class SharedObjectRace : public ::testing::TestWithParam<handle_race_case> {};

// Handles of one name made and dropped on several threads at once: every
// handle holds a live object or none, and each object is deleted once.
TEST_P(SharedObjectRace, HandlesOfOneNameComeAndGoOnAnyThread) {
    const handle_race_case c = GetParam();
    race_flag::made = 0;
    race_flag::deleted = 0;
    std::atomic<int> dead_seen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < c.rounds; ++i) {
                race_handle h("test_race");
                // Each object a handle hands out must still carry its construction value; every
                // mismatch adds one to dead_seen.
                if (race_flag* f = h.flag()) dead_seen += f->alive.load() != 0x600D;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(dead_seen.load(), 0);
    EXPECT_GT(race_flag::made.load(), 0);
    // After all threads join, every flag made must have been deleted once: made and deleted match.
    EXPECT_EQ(race_flag::deleted.load(), race_flag::made.load());
    race_handle after("test_race");
    EXPECT_TRUE(after.created());  // the name went with its last handle
}

INSTANTIATE_TEST_SUITE_P(Threads, SharedObjectRace,
                         ::testing::Values(handle_race_case{2, 100000}, handle_race_case{4, 30000}));

// A host forks while another of its threads makes and drops handles: the
// child makes handles of its own, and every child ends.
TEST(SharedObject, AChildForkedWhileAnotherThreadUsesHandlesCanMakeThem) {
    std::atomic<bool> stop{false};
    // Keeps making and dropping handles on another thread, so each fork may land in the middle of
    // one.
    std::thread user([&] {
        while (!stop) flag_handle h("fork_busy");
    });
    int ended = 0;
    for (int run = 0; run < 12; ++run) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(2);
            for (int i = 0; i < 100; ++i) {
                flag_handle h("fork_child");
                // A handle that holds nothing on a name fresh to this child ends it with status 3.
                if (!h.flag()) ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ended += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    stop = true;
    user.join();
    EXPECT_EQ(ended, 12);
}

TEST(SharedObject, NameTooLongLeavesTheHandleUnmapped) {
    // A 300-character name; the test expects the handle not to map at all, so the object given to
    // it is never published.
    std::string name(300, 'n');
    counted_flag* object = new counted_flag;
    // The test takes its own reference and gives it back after the handle is gone.
    object->add_ref();
    {
        shared_object_base h(name.c_str(), object);
        EXPECT_FALSE(h.is_mapped());
        EXPECT_FALSE(h.is_valid());
    }
    object->release();
}

}  // namespace
