/*
 * Tests shared_object<T>, a handle that finds or creates one T per name so that modules loaded
 * into the same process share it. The first handle with create set builds a value-initialised T,
 * and later handles for the name reuse it. A reference-counted holder deletes the object when its
 * last handle goes. The tracked type counts constructions and live instances in static counters,
 * which the fixture zeroes before each test and checks after, so any leak or second construction
 * shows up.
 */
#include "typed_shared_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// A held type that counts how many exist.
struct tracked {
    // Raised by the constructor and lowered by the destructor; TearDown expects it back at zero.
    static int alive;
    // Never lowered, so a test can tell that a second handle built no object of its own.
    static int made;
    int value;  // value-initialised by the creating handle
    tracked() : value() {
        ++alive;
        ++made;
    }
    ~tracked() { --alive; }
};
int tracked::alive = 0;
int tracked::made = 0;

class TypedSharedObject : public ::testing::Test {
protected:
    void SetUp() override {
        tracked::alive = 0;
        tracked::made = 0;
    }
    void TearDown() override { EXPECT_EQ(tracked::alive, 0) << "every held object is deleted"; }
};

TEST_F(TypedSharedObject, FirstHandleCreatesLaterOnesShare) {
    shared_object<tracked> first("test_plugins", true);
    EXPECT_TRUE(first.created());
    ASSERT_TRUE(first.is_valid());
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(first.get()->value, 0);
    // The holder's count is the number of handles referring to it: one so far.
    EXPECT_EQ(first.get_holder()->count(), 1);
    {
        // Another module loading into the same process: no second object.
        shared_object<tracked> second("test_plugins", true);
        EXPECT_FALSE(second.created());
        EXPECT_EQ(second.get(), first.get());
        EXPECT_EQ(tracked::made, 1);
        EXPECT_EQ(first.get_holder()->count(), 2);
    }
    EXPECT_EQ(first.get_holder()->count(), 1);
    EXPECT_EQ(tracked::alive, 1);
}

TEST_F(TypedSharedObject, LastHandleDeletesTheObjectWhicheverGoesFirst) {
    // Heap-allocated so the creating handle can be destroyed first, showing that creating the
    // object gives no ownership of it beyond one reference.
    auto* creator = new shared_object<tracked>("test_last", true);
    shared_object<tracked> other("test_last", false);
    tracked* object = creator->get();
    delete creator;
    EXPECT_EQ(tracked::alive, 1);
    EXPECT_EQ(other.get(), object);
}

TEST_F(TypedSharedObject, WithoutCreateNothingIsMade) {
    shared_object<tracked> h("test_nocreate", false);
    EXPECT_TRUE(h.created());
    EXPECT_TRUE(h.is_mapped());
    EXPECT_FALSE(h.is_valid());
    EXPECT_EQ(h.get(), nullptr);
    EXPECT_EQ(tracked::made, 0);
}

TEST_F(TypedSharedObject, ResetWithNullLeavesNothingHeld) {
    shared_object<tracked> h("test_null", false);
    h.reset(nullptr);
    EXPECT_FALSE(h.is_valid());
    EXPECT_EQ(h.get_holder(), nullptr);
}

TEST_F(TypedSharedObject, ResetPublishesForLaterHandles) {
    shared_object<tracked> h("test_publish", false);
    h.reset(new tracked);
    ASSERT_NE(h.get(), nullptr);
    h.get()->value = 5;
    shared_object<tracked> later("test_publish", false);
    ASSERT_NE(later.get(), nullptr);
    EXPECT_EQ(later.get()->value, 5);
}

TEST_F(TypedSharedObject, ResetWithANameMovesToThatName) {
    shared_object<tracked> a("test_name_a", true);
    shared_object<tracked> b("test_name_b", true);
    tracked* b_object = b.get();
    // Naming another name attaches a to the object already held there; the passed object is
    // deleted, and a's own goes with its last handle, leaving only b's alive.
    a.reset(new tracked, "test_name_b");  // the object is not used
    EXPECT_EQ(a.get(), b_object);
    EXPECT_EQ(tracked::alive, 1) << "a's own object and the unused one are gone";
}

TEST_F(TypedSharedObject, HolderDeletesItsObject) {
    // destroy_object deletes the held object while the holder lives on with a null pointer, so the
    // holder still needs its final release.
    auto* destroyed_early = new shared_object<tracked>::holder(new tracked);
    destroyed_early->add_ref();
    destroyed_early->destroy_object();
    EXPECT_EQ(destroyed_early->get(), nullptr);
    EXPECT_EQ(tracked::alive, 0);
    destroyed_early->release();

    auto* holder = new shared_object<tracked>::holder(new tracked);
    holder->add_ref();
    EXPECT_EQ(tracked::alive, 1);
    holder->release();  // count 0: the holder deletes itself and its object
    EXPECT_EQ(tracked::alive, 0);
}

// A name already holding a tracked gives a handle of another type a null pointer, not the existing
// object under the wrong type.
TEST_F(TypedSharedObject, ANameHoldingAnotherTypeGivesNothing) {
    shared_object<tracked> h("test_type", true);
    shared_object<std::string> other("test_type", false);
    EXPECT_EQ(other.get(), nullptr);
}

TEST(TypedSharedObjectByte, ByteStartsAtZeroAndIsShared) {
    shared_object<std::atomic<char>> flag("test_interactive", true);
    ASSERT_NE(flag.get(), nullptr);
    EXPECT_EQ(flag.get()->load(), 0);
    shared_object<std::atomic<char>> reader("test_interactive", false);
    flag.get()->store(1);
    EXPECT_EQ(reader.get()->load(), 1);
}

}  // namespace
