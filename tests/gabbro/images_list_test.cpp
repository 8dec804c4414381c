// The images list: navigation, look-up, changes and the undo history.
#include "images_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.h"

namespace {

using lumeter_test::new_named_image;
using vek::image;
using vek::imagesList;

// A list holding images named by the given names, each filled with its index.
void fill(imagesList& list, const std::vector<std::string>& names, bool undoable = false) {
    for (std::size_t i = 0; i < names.size(); ++i) list.add(new_named_image(names[i], float(i)), undoable);
}

std::vector<std::string> names_of(const imagesList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.size(); ++i) names.push_back(list.get(i)->get_field()->get_name());
    return names;
}

float value_of(const image* img) { return img->get_field()->get(0, 0); }

// The process-wide list from vek::get_images is the same object on every call, and it starts
// empty, with current -1 and recording off.
TEST(ImagesList, ProcessListIsOneEmptyList) {
    imagesList& list = vek::get_images();
    EXPECT_EQ(&list, &vek::get_images());
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.get_current(), -1);
    EXPECT_FALSE(list.get_record());
}

// Each row sets a start slot on a list of three images, then checks both the returned index and
// get_current. Out-of-range set_current is clamped: 7 gives 2 and -4 gives 0. next and previous
// wrap around: next from 2 gives 0, and previous from 0 gives 2.
TEST(ImagesList, Navigation) {
    imagesList list;
    struct row {
        const char* name;
        int (*step)(imagesList&);
        int start, expected;
    };
    const row rows[] = {
        {"set_current beyond the end", [](imagesList& l) { return l.set_current(7); }, 0, 2},
        {"set_current below 0", [](imagesList& l) { return l.set_current(-4); }, 2, 0},
        {"set_current inside", [](imagesList& l) { return l.set_current(1); }, 0, 1},
        {"first", [](imagesList& l) { return l.first(); }, 2, 0},
        {"last", [](imagesList& l) { return l.last(); }, 0, 2},
        {"next", [](imagesList& l) { return l.next(); }, 0, 1},
        {"next past the last", [](imagesList& l) { return l.next(); }, 2, 0},
        {"previous", [](imagesList& l) { return l.previous(); }, 2, 1},
        {"previous before the first", [](imagesList& l) { return l.previous(); }, 0, 2},
    };
    // The list holds a, b, c in slots 0 to 2, so 2 is the last valid slot for every row.
    fill(list, {"a", "b", "c"});
    for (const row& t : rows) {
        list.set_current(t.start);
        EXPECT_EQ(t.step(list), t.expected) << t.name;
        EXPECT_EQ(list.get_current(), t.expected) << t.name;
    }
}

// Removing the only image leaves current at 0 with no image there. Every navigation call then
// returns -1 and leaves current unchanged.
TEST(ImagesList, NavigationOnAnEmptyListKeepsCurrent) {
    imagesList list;
    fill(list, {"a"});
    list.remove(0, false);
    ASSERT_EQ(list.get_current(), 0);
    EXPECT_EQ(list.set_current(3), -1);
    EXPECT_EQ(list.first(), -1);
    EXPECT_EQ(list.last(), -1);
    EXPECT_EQ(list.next(), -1);
    EXPECT_EQ(list.previous(), -1);
    EXPECT_EQ(list.get_current(), 0);
}

// Image a is given the range 100 to 200 first. add replaces it with a range computed from the
// values 2, 8 and 5, so min becomes 2 and max becomes 8.
TEST(ImagesList, AddSetsCurrentOnceAndComputesTheRange) {
    imagesList list;
    image* a = lumeter_test::new_image(3, 1, {2, 8, 5});
    a->set_range(100, 200);
    list.add(a, false);
    EXPECT_EQ(list.get_current(), 0);
    EXPECT_EQ(a->get_fashion()->range.min, 2);  // replaced by a fresh computation
    EXPECT_EQ(a->get_fashion()->range.max, 8);
    // The second add keeps current at 0, because only the first add into an empty list sets it.
    list.add(new_named_image("b"), false);
    EXPECT_EQ(list.get_current(), 0);
    image* c = new_named_image("c");
    // The overload with a min and max takes the range from its arguments (-1 to 1 here) instead of
    // computing it.
    list.add(c, -1, 1, false);
    EXPECT_EQ(c->get_fashion()->range.max, 1);
    // new_image appends an empty image, 0 by 0 in size, whose limits.min is the first argument, 3.
    image* d = list.new_image(3, 4, false);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.index_of(d), 3);
    EXPECT_EQ(d->size(), vek::size2d(0, 0));
    EXPECT_EQ(d->get_fashion()->limits.min, 3);
}

// A pointer already in the list and a null pointer are both ignored by add, so a single entry
// remains and the image is held once.
TEST(ImagesList, AddingAnImageTwiceKeepsOneEntry) {
    imagesList list;
    image* a = new_named_image("a");
    list.add(a, false);
    list.add(a, false);  // would be deleted twice otherwise
    list.add(nullptr, false);
    EXPECT_EQ(list.size(), 1);
}

// find returns the first slot with the name. get returns nullptr for any index outside 0 to
// size-1. select moves current only when the name is found, and returns current either way.
TEST(ImagesList, LookUp) {
    imagesList list;
    fill(list, {"a", "b", "a"});
    EXPECT_EQ(list.find("a"), 0);  // the first of two
    EXPECT_EQ(list.find("b"), 1);
    EXPECT_EQ(list.find("zz"), -1);
    EXPECT_EQ(list.get_image("b"), list.get(1));
    EXPECT_EQ(list.get_image("zz"), nullptr);
    EXPECT_EQ(list.get(3), nullptr);
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.index_of(list.get(2)), 2);
    // An image that was never added is not found, because index_of compares pointers.
    image outside;
    EXPECT_EQ(list.index_of(&outside), -1);
    EXPECT_EQ(list.select("b"), 1);
    EXPECT_EQ(list.select("zz"), 1);  // unchanged
    EXPECT_EQ(list.get_current(), 1);
}

// new_image with 0 as its first argument gives an image with no bitmaps. Every name look-up (find,
// get_image and select) throws vek::AlgoError when it reaches that image.
TEST(ImagesList, LookUpOfAnImageWithoutValuesThrows) {
    imagesList list;
    list.new_image(0, 1, false);  // no bitmaps at all
    try {
        list.find("a");
        FAIL() << "no error";
    } catch (const vek::AlgoError& e) {
        EXPECT_EQ(e.line, 335);
    }
    EXPECT_THROW(list.get_image("a"), vek::AlgoError);
    EXPECT_THROW(list.select("a"), vek::AlgoError);
}

// remove with true records nothing here, because this list was made without recording. Current
// stays 0, so get(get_current()) is nullptr, and the next add keeps 0 as current.
TEST(ImagesList, RemovingTheOnlyImageKeepsCurrent) {
    imagesList list;
    fill(list, {"a"});
    list.remove(0, true);
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.get_current(), 0);
    EXPECT_EQ(list.get(list.get_current()), nullptr);
    list.add(new_named_image("b"), false);
    EXPECT_EQ(list.get_current(), 0);
}

TEST(ImagesList, RemoveByIndexAndPointer) {
    imagesList list;
    fill(list, {"a", "b", "c"});
    list.set_current(0);
    // Indices past the end and below 0 are ignored, so the size stays 3.
    list.remove(5, false);  // ignored
    list.remove(-1, false);
    EXPECT_EQ(list.size(), 3);
    list.remove(2, false);
    EXPECT_EQ(list.get_current(), 1);  // limited to the new end
    // Removing by pointer takes out a's slot, while a pointer to an image outside the list is
    // ignored.
    list.remove(list.get(0), false);
    EXPECT_EQ(names_of(list), std::vector<std::string>{"b"});
    image outside;
    list.remove(&outside, false);
    EXPECT_EQ(list.size(), 1);
}

// replace puts the new image into the slot of the first image with the same name, and keeps
// current where it was. Without a range it computes one (min 9 from the value 9). With a range it
// takes that range (-5 to 5). When no image has the name, it appends.
TEST(ImagesList, ReplaceTakesTheSlotOfTheSameName) {
    imagesList list;
    fill(list, {"a", "b", "c"});
    list.set_current(2);
    image* b2 = new_named_image("b", 9.0f);
    list.replace(b2, false);
    EXPECT_EQ(list.get(1), b2);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.get_current(), 2);
    EXPECT_EQ(b2->get_fashion()->range.min, 9);  // computed
    image* c2 = new_named_image("c", 4.0f);
    list.replace(c2, -5, 5, false);
    EXPECT_EQ(c2->get_fashion()->range.min, -5);
    image* d = new_named_image("d");
    list.replace(d, false);  // no image of its name: appended
    EXPECT_EQ(list.index_of(d), 3);
}

// Replacing with a pointer the list already holds, or with nullptr, changes nothing. The second
// "a" is not moved into slot 0.
TEST(ImagesList, ReplacingWithAnImageAlreadyInTheListDoesNothing) {
    imagesList list;
    fill(list, {"a", "a"});
    image* second = list.get(1);
    list.replace(list.get(0), false);
    list.replace(second, false);  // same name as slot 0: would be held twice
    list.replace(nullptr, false);
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.get(1), second);
    EXPECT_NE(list.get(0), second);
}

TEST(ImagesList, ClearDeletesImagesAndHistory) {
    // The true argument turns recording on. clear drops images and history and sets current to -1,
    // but keeps recording on.
    imagesList list(true);
    fill(list, {"a", "b"}, true);
    list.checkpoint("x");
    list.clear();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.get_current(), -1);
    EXPECT_EQ(list.history_size(), 0);
    EXPECT_TRUE(list.get_record());
}

// swap exchanges the image pointers themselves, current and history, while each list keeps its own
// recording flag.
TEST(ImagesList, SwapExchangesImagesCurrentAndHistoryButNotRecording) {
    imagesList a(true), b;
    fill(a, {"a0", "a1", "a2"}, true);
    a.set_current(2);
    fill(b, {"b0"});
    b.set_current(0);
    const image* a1 = a.get(1);
    // fill with true records one entry per add while recording is on, so the history is counted
    // before the swap to compare after it.
    const int history = a.history_size();
    ASSERT_GT(history, 0);

    a.swap(b);
    EXPECT_EQ(names_of(a), std::vector<std::string>{"b0"});
    EXPECT_EQ(names_of(b), (std::vector<std::string>{"a0", "a1", "a2"}));
    EXPECT_EQ(b.get(1), a1) << "the images are not copied";
    EXPECT_EQ(a.get_current(), 0);
    EXPECT_EQ(b.get_current(), 2);
    EXPECT_EQ(a.history_size(), 0);
    EXPECT_EQ(b.history_size(), history);
    EXPECT_TRUE(a.get_record());
    EXPECT_FALSE(b.get_record());
    // The history went with its images: undoing it in b touches only b.
    b.set_record(true);
    b.undo();
    EXPECT_EQ(names_of(a), std::vector<std::string>{"b0"});
}

// With recording off, none of these calls adds history: checkpoint, save_state, undoable remove
// and replace. undo_name is empty and undo changes nothing, so the list keeps the replaced "b".
TEST(ImagesList, NothingIsRecordedWhileRecordingIsOff) {
    imagesList list;
    fill(list, {"a", "b"}, true);
    list.checkpoint("x");
    list.save_state(0, true, "s");
    list.remove(0, true);
    list.replace(new_named_image("b"), true);
    EXPECT_EQ(list.history_size(), 0);
    EXPECT_EQ(list.undo_name(), "");
    list.undo();
    EXPECT_EQ(names_of(list), std::vector<std::string>{"b"});
}

// fill passes false, so only the add of "b" is recorded. Undoing it removes "b" and its history
// entry.
TEST(ImagesList, UndoOfAddRemovesTheImage) {
    imagesList list(true);
    fill(list, {"a"});
    list.add(new_named_image("b"), true);
    EXPECT_EQ(list.history_size(), 1);
    list.undo();
    EXPECT_EQ(names_of(list), std::vector<std::string>{"a"});
    EXPECT_EQ(list.history_size(), 0);
}

// Undoing a remove appends the image at the end, not in its old slot. Its range is reset to 0 to
// 0, its limits become the former range (2 to 3) and zoom becomes 1. Its values are kept: it still
// holds 0, the value fill gave slot 0.
TEST(ImagesList, UndoOfRemovePutsTheImageBackWithRangeZero) {
    imagesList list(true);
    fill(list, {"a", "b"});
    list.get(0)->get_fashion()->set_range(2, 3);
    list.get(0)->get_fashion()->zoom = 4;
    list.remove(0, true);
    EXPECT_EQ(names_of(list), std::vector<std::string>{"b"});
    list.undo();
    ASSERT_EQ(names_of(list), (std::vector<std::string>{"b", "a"}));  // appended
    const vek::imageFashion* f = list.get(1)->get_fashion();
    EXPECT_EQ(f->range.min, 0);
    EXPECT_EQ(f->range.max, 0);
    EXPECT_EQ(f->limits.min, 2);  // the former range
    EXPECT_EQ(f->limits.max, 3);
    EXPECT_EQ(f->zoom, 1.0);
    EXPECT_EQ(value_of(list.get(1)), 0.0f);
}

// Undo puts back the very image that was replaced, so the history owns old_b while it is out of
// the list. Its value of 1 is the one fill gave slot 1.
TEST(ImagesList, UndoOfReplacePutsTheOldImageBack) {
    imagesList list(true);
    fill(list, {"a", "b"});
    image* old_b = list.get(1);
    list.replace(new_named_image("b", 9.0f), true);
    EXPECT_EQ(value_of(list.get(1)), 9.0f);
    list.undo();
    EXPECT_EQ(list.get(1), old_b);  // the image itself, kept by the history
    EXPECT_EQ(value_of(list.get(1)), 1.0f);
    EXPECT_EQ(list.size(), 2);
}

// The form without an image argument saves the current image, slot 1 here. Undo restores that
// image's values from before it was filled with 42, and empties the history.
TEST(ImagesList, SaveStateAndUndoRestoresValues) {
    imagesList list(true);
    fill(list, {"a", "b"});
    list.set_current(1);
    list.save_state(true, "edit");
    list.get(1)->get_field()->fill(42.0f);
    EXPECT_EQ(list.undo_name(), "edit");
    list.undo();
    EXPECT_EQ(value_of(list.get(1)), 1.0f);
    EXPECT_EQ(list.history_size(), 0);
}

// save_state takes an index, a name or a pointer. One that names no image in the list records
// nothing, while each valid call records one entry.
TEST(ImagesList, SaveStateForms) {
    imagesList list(true);
    fill(list, {"a", "b"});
    list.save_state(5, false, "");  // ignored
    list.save_state(std::string("zz"), false, "");
    image outside;
    list.save_state(&outside, false, "");
    EXPECT_EQ(list.history_size(), 0);
    list.save_state(std::string("b"), false, "by name");
    list.save_state(list.get(0), false, "by pointer");
    EXPECT_EQ(list.history_size(), 2);
    list.get(0)->get_field()->fill(7.0f);
    list.get(1)->get_field()->fill(7.0f);
    list.undo();  // no checkpoint: both
    // a and b are found by name. The values 0 and 1 are those fill gave them, so both saved states
    // were restored.
    EXPECT_EQ(value_of(list.get(list.find("a"))), 0.0f);
    EXPECT_EQ(value_of(list.get(list.find("b"))), 1.0f);
}

// undo reverts the entries back to and including the latest checkpoint. History A, c1, c2, B, c3:
// the first undo removes c3 and drops B, leaving three entries. The second removes c2 and c1 and
// drops A.
TEST(ImagesList, UndoStopsAfterTheLatestCheckpoint) {
    imagesList list(true);
    fill(list, {"x"});
    list.checkpoint("A");
    list.add(new_named_image("c1"), true);
    list.add(new_named_image("c2"), true);
    list.checkpoint("B");
    list.add(new_named_image("c3"), true);
    list.undo();
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"x", "c1", "c2"}));
    EXPECT_EQ(list.history_size(), 3);
    list.undo();
    EXPECT_EQ(names_of(list), std::vector<std::string>{"x"});
    EXPECT_EQ(list.history_size(), 0);
}

// Of A, c1, c2, B, c3, a depth of 2 drops everything through checkpoint B, so only c3 is left to
// undo.
TEST(ImagesList, LimitHistoryDropsUpToACheckpoint) {
    imagesList list(true);
    fill(list, {"x"});
    list.checkpoint("A");
    list.add(new_named_image("c1"), true);
    list.add(new_named_image("c2"), true);
    list.checkpoint("B");
    list.add(new_named_image("c3"), true);
    list.limit_history(2);
    EXPECT_EQ(list.history_size(), 1);  // c3
    list.undo();
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"x", "c1", "c2"}));
}

// Worked cases for History A, c1, c2, B, c3: a depth of 5 or more keeps all 5; 4 drops A only; 3,
// 2 or 1 keep only c3; 0 or a negative depth clears all. Trimming undoes nothing, so all three
// images stay every time.
TEST(ImagesList, LimitHistoryTable) {
    struct row {
        int depth;
        int left;
    };
    // History A, c1, c2, B, c3 (A and B checkpoints).
    const row rows[] = {{5, 5}, {9, 5}, {4, 4}, {3, 1}, {2, 1}, {1, 1}, {0, 0}, {-1, 0}};
    for (const row& t : rows) {
        imagesList list(true);
        list.checkpoint("A");
        list.add(new_named_image("c1"), true);
        list.add(new_named_image("c2"), true);
        list.checkpoint("B");
        list.add(new_named_image("c3"), true);
        list.limit_history(t.depth);
        EXPECT_EQ(list.history_size(), t.left) << t.depth;
        EXPECT_EQ(list.size(), 3) << t.depth;
    }
}

// undo_name returns the newest non-empty name, so the unnamed add leaves "load". With recording
// off, it is empty.
TEST(ImagesList, UndoNameIsTheNewestNonEmptyName) {
    imagesList list(true);
    EXPECT_EQ(list.undo_name(), "");
    list.checkpoint("load");
    list.add(new_named_image("a"), true);  // unnamed command
    EXPECT_EQ(list.undo_name(), "load");
    list.set_record(false);
    EXPECT_EQ(list.undo_name(), "");
}

// The history never points at a deleted image: an add recorded earlier finds
// the image it added, or nothing, after the image left the list.
TEST(ImagesList, AddThenRemoveUndoneTogetherLeaveNothing) {
    // Entries are undone newest first. The remove's entry puts "a" back, then the add's entry
    // finds that image and removes it.
    imagesList list(true);
    list.checkpoint("load");
    list.add(new_named_image("a"), true);
    list.remove(0, true);
    list.undo();  // puts "a" back, then removes what the add added
    EXPECT_EQ(list.size(), 0);
}

// Even if "b" takes the freed address of "a", the add's entry does not match it, so undo leaves
// "b".
TEST(ImagesList, AddOfAnImageRemovedWithoutRecordUndoesNothing) {
    imagesList list(true);
    list.add(new_named_image("a"), true);
    list.remove(0, false);                  // deleted at once
    list.add(new_named_image("b"), false);  // may reuse the freed memory
    list.undo();
    EXPECT_EQ(names_of(list), std::vector<std::string>{"b"});
}

// The unrecorded replace puts a new "a" in the slot. The add's entry follows its image to the
// replacement, and undo removes it.
TEST(ImagesList, AddFollowsItsImageThroughAReplaceWithoutRecord) {
    imagesList list(true);
    list.add(new_named_image("a"), true);
    list.replace(new_named_image("a", 5.0f), false);
    list.undo();
    EXPECT_EQ(list.size(), 0);
}

TEST(ImagesList, AddFollowsItsImageThroughARestoredState) {
    imagesList list(true);
    list.checkpoint("load");
    list.add(new_named_image("a"), true);
    list.save_state(0, false, "");
    list.get(0)->get_field()->fill(3.0f);
    list.undo();  // the saved copy replaces the image, then the add removes it
    EXPECT_EQ(list.size(), 0);
}

// With no images, min reads as the largest double and max as its negative, and both set_range
// calls change nothing.
TEST(ImagesList, RangesOfTheCurrentAndOfAnIndex) {
    imagesList list;
    double mn = 0, mx = 0;
    list.get_min_max(mn, mx);
    EXPECT_EQ(mn, 1.7976931348623157e308);
    EXPECT_EQ(mx, -1.7976931348623157e308);
    EXPECT_EQ(list.get_range(3).min, 1.7976931348623157e308);
    list.set_range(1, 2);  // nothing without images
    list.set_range(0, 1, 2);

    fill(list, {"a", "b"});
    list.set_current(0);
    list.get_min_max(mn, mx);
    // The current image "a" holds 0 everywhere, so both min and max are 0.
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 0);
    list.set_range(vek::valueRange(-1, 1));
    EXPECT_EQ(list.get_range().max, 1);
    // An index past the end sets the last image, and get_range with the negative index -3 also
    // reads that last image.
    list.set_range(9, 5, 6);  // outside: the last image
    EXPECT_EQ(list.get_range(1).min, 5);
    EXPECT_EQ(list.get_range(-3).max, 6);
    list.set_range(0, vek::valueRange(7, 8));
    EXPECT_EQ(list.get_range(0).min, 7);
    list.remove(1, false);
    list.remove(0, false);
    EXPECT_EQ(list.get_range().min, 1.7976931348623157e308);  // current 0 names no image
}

}  // namespace
