// The images list, its undo commands and the process-wide instance.
#include "images_list.h"

#include <algorithm>
#include <utility>

namespace vek {

// Built on the first call. Initialization of a function-local static runs once even when threads
// call it at the same time, so every caller gets the same list.
imagesList& get_images() {
    static imagesList list;
    return list;
}

namespace {

using history_type = std::deque<std::unique_ptr<imageCommand>>;

// Appends the command that make() builds; when building it throws, the
// history is as before.
template <class Make>
imageCommand& push_command(history_type& history, Make make) {
    // The empty slot is added before the command is built. If growing the deque throws, nothing
    // has been built yet; once make() succeeds, moving its result into the slot cannot throw.
    history.emplace_back();
    try {
        history.back() = make();
    } catch (...) {
        history.pop_back();
        throw;
    }
    // Elements at the ends of a deque keep their addresses when more are pushed, so callers may
    // hold this reference while they finish filling the command.
    return *history.back();
}

}  // namespace

// ---------------------------------------------------------------------------
// Commands

void addImageCommand::undo(imagesList& list) {
    // Takes the image out without recording, so undoing leaves no new history. The pointer is null
    // when the image was removed unrecorded, and clearing it makes a second undo do nothing.
    if (image) list.remove(image, false);
    image = nullptr;
}

// Holds its own image made by image's copy constructor from *source, which must not be null. The
// range values are passed to replace when undone.
imageCopyCommand::imageCopyCommand(const vek::image* source, double min, double max, bool checkpoint_,
                                   std::string name_)
    : imageCommand(std::move(name_)),
      copy(std::make_unique<vek::image>(*source)),
      range_min(min),
      range_max(max),
      checkpoint(checkpoint_) {}

// Takes ownership of an image that may be null; retire builds one empty and moves the leaving
// image in afterwards.
imageCopyCommand::imageCopyCommand(std::unique_ptr<vek::image> taken, double min, double max, bool checkpoint_,
                                   std::string name_)
    : imageCommand(std::move(name_)), copy(std::move(taken)), range_min(min), range_max(max), checkpoint(checkpoint_) {}

// Replace puts the copy in place of the listed image with the same field name, or appends it if
// none matches. Because this is unrecorded, the displaced image is destroyed and its add commands
// are pointed at the copy.
void imageCopyCommand::undo(imagesList& list) {
    // The list owns the image from here on.
    if (copy) list.replace(copy.release(), range_min, range_max, false);
}

// ---------------------------------------------------------------------------
// The list

imagesList::~imagesList() = default;

// Clamps into the list: with three images, 7 gives 2 and -4 gives 0. On an empty list, current is
// left unchanged and -1 is returned.
int imagesList::set_current(int i) {
    if (images.empty()) return -1;
    current = std::clamp(i, 0, size() - 1);
    return current;
}

int imagesList::first() { return set_current(0); }

int imagesList::last() { return set_current(size() - 1); }

// Wraps from the last image to the first, and from -1 to 0.
int imagesList::next() {
    if (images.empty()) return -1;
    current = current + 1 < size() ? current + 1 : 0;
    return current;
}

// From 0 it wraps to the last image. min pulls a current that lies past the end back in: current 5
// in a list of three gives 2.
int imagesList::previous() {
    if (images.empty()) return -1;
    current = current > 0 ? std::min(current - 1, size() - 1) : size() - 1;
    return current;
}

// Any index out of range, such as find's -1, gives null; get_image relies on this.
image* imagesList::get(int i) const {
    return i >= 0 && i < size() ? images[static_cast<std::size_t>(i)].get() : nullptr;
}

// Linear search on the field name; with duplicate names, the first index wins.
int imagesList::find(const std::string& name) const {
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i]->get_field()->get_name() == name) return static_cast<int>(i);
    }
    return -1;
}

image* imagesList::get_image(const std::string& name) const { return get(find(name)); }

// Compares pointers, not names.
int imagesList::index_of(const image* img) const {
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i].get() == img) return static_cast<int>(i);
    }
    return -1;
}

// A name that is not found leaves current unchanged; current is returned either way.
int imagesList::select(const std::string& name) {
    const int i = find(name);
    if (i != -1) current = i;
    return current;
}

// Null and already-listed images are ignored; otherwise the list takes ownership.
void imagesList::add(image* img, bool undoable) {
    if (!img || index_of(img) != -1) return;
    insert(std::unique_ptr<image>(img), nullptr, undoable);
}

void imagesList::add(image* img, double min, double max, bool undoable) {
    if (!img || index_of(img) != -1) return;
    const valueRange range(min, max);
    insert(std::unique_ptr<image>(img), &range, undoable);
}

// A fresh image is neither null nor listed, so add always takes it; the returned pointer is owned
// by the list.
image* imagesList::new_image(double min, double max, bool undoable) {
    auto* img = new image();
    add(img, min, max, undoable);
    return img;
}

void imagesList::insert(std::unique_ptr<image> img, const valueRange* range, bool undoable) {
    // Reserving first means push_back cannot reallocate, so the add command recorded next always
    // refers to an image that does get listed. If reserve or push_command throws, img still owns
    // the image and deletes it.
    images.reserve(images.size() + 1);
    image* added = img.get();
    if (undoable && record) push_command(history, [added] { return std::make_unique<addImageCommand>(added); });
    images.push_back(std::move(img));
    // Only the first image sets current; adding to a non-empty list keeps the selection.
    if (current == -1) current = 0;
    // In the list already: what this throws leaves the image there.
    if (range) {
        added->set_range(*range);
    } else {
        added->compute_fashion();
    }
}

// Takes images[i] out of the list and leaves the slot null for the caller to erase or refill.
void imagesList::retire(std::size_t i, bool undoable, image* successor) {
    image& leaving = *images[i];
    if (undoable && record) {
        // The history keeps the image itself, shown as a copy of it would be:
        // its range becomes its limits.
        std::unique_ptr<imageFashion> shown = leaving.has_fashion() ? leaving.get_fashion()->clone() : nullptr;
        // Cloning and pushing happen before the image is changed, so a throw from either leaves
        // the list and history as before. The static_cast holds because the lambda builds an
        // imageCopyCommand.
        auto& command = static_cast<imageCopyCommand&>(push_command(history, [] {
            return std::make_unique<imageCopyCommand>(std::unique_ptr<image>(), 0.0, 0.0, false, std::string());
        }));
        if (shown) leaving.set_fashion(shown.release(), true);
        command.copy = std::move(images[i]);
    } else {
        // Add commands holding the leaving pointer would refer to a destroyed image, so they are
        // pointed at successor. On remove that is null, which makes their undo do nothing.
        retarget(&leaving, successor);
        images[i].reset();
    }
}

void imagesList::retarget(const image* old, image* successor) {
    for (auto& command : history) {
        // Other command types fail the cast and are skipped.
        auto* added = dynamic_cast<addImageCommand*>(command.get());
        if (added && added->image == old) added->image = successor;
    }
}

void imagesList::remove(int i, bool undoable) {
    // Also rejects the -1 that index_of gives for an unlisted image.
    if (i < 0 || i >= size()) return;
    retire(static_cast<std::size_t>(i), undoable, nullptr);
    images.erase(images.begin() + i);
    // Selects the image that slid into i, or the new last one: removing index 2 of three leaves
    // two images and selects 1.
    set_current(i);
}

void imagesList::remove(image* img, bool undoable) { remove(index_of(img), undoable); }

void imagesList::replace(image* img, bool undoable) {
    // The image must not be listed yet; the listed image with the same field name is the one it
    // replaces.
    if (!img || index_of(img) != -1) return;
    put_in_place(std::unique_ptr<image>(img), nullptr, undoable);
}

void imagesList::replace(image* img, double min, double max, bool undoable) {
    if (!img || index_of(img) != -1) return;
    const valueRange range(min, max);
    put_in_place(std::unique_ptr<image>(img), &range, undoable);
}

void imagesList::put_in_place(std::unique_ptr<image> img, const valueRange* range, bool undoable) {
    // Matches by field name; with no match, the image is appended as add would do.
    const int i = find(img->get_field()->get_name());
    if (i == -1) {
        insert(std::move(img), range, undoable);
        return;
    }
    const auto slot = static_cast<std::size_t>(i);
    // When unrecorded, the old image's add commands are pointed at img, which takes over its slot.
    retire(slot, undoable, img.get());
    images[slot] = std::move(img);
    if (range) {
        images[slot]->set_range(*range);
    } else {
        images[slot]->compute_fashion();
    }
}

void imagesList::clear() {
    history.clear();
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<std::unique_ptr<image>>().swap(images);
    current = -1;
}

// record is not exchanged, so each list keeps its own recording switch.
void imagesList::swap(imagesList& other) noexcept {
    images.swap(other.images);
    history.swap(other.history);
    std::swap(current, other.current);
}

void imagesList::checkpoint(const std::string& name) {
    // name is captured by reference; the lambda runs inside push_command while name is still
    // alive.
    if (record) push_command(history, [&name] { return std::make_unique<checkpointCommand>(name); });
}

// Records a copy of image i as it is now, and undoing puts that copy back by name. Out-of-range
// indices, including -1 from a failed lookup, record nothing.
void imagesList::save_state(int i, bool is_checkpoint, const std::string& name) {
    if (!record || i < 0 || i >= size()) return;
    const image* source = images[static_cast<std::size_t>(i)].get();
    push_command(history, [&] { return std::make_unique<imageCopyCommand>(source, 0.0, 0.0, is_checkpoint, name); });
}

void imagesList::save_state(bool is_checkpoint, const std::string& name) {
    if (record) save_state(current, is_checkpoint, name);
}

void imagesList::save_state(const std::string& image_name, bool is_checkpoint, const std::string& name) {
    if (record) save_state(find(image_name), is_checkpoint, name);
}

void imagesList::save_state(const image* img, bool is_checkpoint, const std::string& name) {
    if (record) save_state(index_of(img), is_checkpoint, name);
}

// Undoes newest first, up to and including the newest checkpoint; with no checkpoint, the whole
// history is undone. Each command is popped before its undo runs, so the list calls it makes see a
// history without it.
void imagesList::undo() {
    if (!record) return;
    while (!history.empty()) {
        std::unique_ptr<imageCommand> command = std::move(history.back());
        history.pop_back();
        const bool was_checkpoint = command->is_checkpoint();
        command->undo(*this);
        if (was_checkpoint) break;
    }
}

const std::string& imagesList::undo_name() const {
    // A static empty string keeps the returned reference valid when no command has a name.
    static const std::string none;
    if (record) {
        // Takes the newest command with a name; unnamed ones are passed over.
        for (auto it = history.rbegin(); it != history.rend(); ++it) {
            if (!(*it)->name.empty()) return (*it)->name;
        }
    }
    return none;
}

// Keeps the newest depth commands. Then, unless the last one dropped was a checkpoint, it keeps
// dropping from the front until a checkpoint has gone, at most depth more, or the history is
// empty. For example, with ten commands and depth 4, six go; if the sixth was no checkpoint and
// the eighth is one, the seventh and eighth go as well. Negative depth counts as 0, which drops
// everything.
void imagesList::limit_history(int depth) {
    depth = std::max(depth, 0);
    if (!record || history.size() <= static_cast<std::size_t>(depth)) return;
    bool dropped_checkpoint = false;
    for (std::size_t n = history.size() - static_cast<std::size_t>(depth); n > 0; --n) {
        dropped_checkpoint = history.front()->is_checkpoint();
        history.pop_front();
    }
    for (int n = 0; n < depth && !dropped_checkpoint && !history.empty(); ++n) {
        dropped_checkpoint = history.front()->is_checkpoint();
        history.pop_front();
    }
}

image* imagesList::image_or_last(int i) const {
    // Out-of-range indices fall back to the last image; an empty list gives null.
    if (images.empty()) return nullptr;
    return i >= 0 && i < size() ? get(i) : images.back().get();
}

void imagesList::get_min_max(double& min, double& max) {
    const valueRange r = get_range();
    min = r.min;
    max = r.max;
}

valueRange imagesList::get_range() {
    image* img = current_image();
    // When current_image() gives null, the no_value bounds are returned.
    return img ? img->get_fashion()->range : valueRange(no_value_min, no_value_max);
}

valueRange imagesList::get_range(int i) {
    image* img = image_or_last(i);
    // An empty list gives the no_value bounds; an index out of range reads the last image.
    return img ? img->get_fashion()->range : valueRange(no_value_min, no_value_max);
}

void imagesList::set_range(double min, double max) {
    // Without a current image, nothing changes.
    if (image* img = current_image()) img->set_range(min, max);
}

void imagesList::set_range(const valueRange& r) { set_range(r.min, r.max); }

void imagesList::set_range(int i, double min, double max) {
    // As in get_range(i), an index out of range sets the last image's range.
    if (image* img = image_or_last(i)) img->set_range(min, max);
}

void imagesList::set_range(int i, const valueRange& r) { set_range(i, r.min, r.max); }

}  // namespace vek
