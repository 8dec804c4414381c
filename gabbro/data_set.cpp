/*
 * Implements the named data set as a tree in which each set owns its nested sets and its value
 * nodes through unique_ptr maps. A key such as "a/b/c" is split at its last slash into a set path
 * and a value name; node() walks the path, creating or refusing missing sets, while find_node()
 * walks it without changing anything. copy_from() builds a deep copy aside before swapping it in,
 * and vek_db() hands out the single process-wide set.
 */
#include "data_set.h"

#include "vekDataTypes.h"
#include "vek_errors.h"

namespace vek {
namespace {

const char* const unit = "data_set";

// Splits "a/b/c" into "a/b" and "c" (the part before the last "/" may be empty).
void split_key(const std::string& key, std::string& path, std::string& name) {
    // Example: "project/sens_paint/roi_x1" gives "project/sens_paint" and "roi_x1"; "x" gives ""
    // and "x"; "a/" gives "a" and an empty name.
    size_t slash = key.find_last_of('/');
    if (slash == std::string::npos) {
        path.clear();
        name = key;
    } else {
        path = key.substr(0, slash);
        name = key.substr(slash + 1);
    }
}

}  // namespace

void valueNode::assign(const _entryBase& other) {
    if (!entry_) {
        entry_ = other.clone();
        return;
    }
    entry_->assign(other);
}

void valueNode::clear() { entry_.reset(); }

bool valueNode::holds_type(const VekTypeInterface* type) const {
    // An empty node accepts any type; a filled one needs a non-null type with the same id.
    if (!entry_) return true;
    return type && entry_->type()->type_id() == type->type_id();
}

const simpleNamedDataSet* simpleNamedDataSet::find_node(const std::string& path) const {
    const simpleNamedDataSet* set = this;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        // Empty segments are skipped, so "a//b/" finds the same set as "a/b", and an empty path
        // gives this set.
        if (slash > pos) {
            auto it = set->nodes_.find(path.substr(pos, slash - pos));
            if (it == set->nodes_.end()) return nullptr;
            set = it->second.get();
        }
        pos = slash + 1;
    }
    return set;
}

simpleNamedDataSet& simpleNamedDataSet::node(const std::string& path, bool create) {
    simpleNamedDataSet* set = this;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        if (slash > pos) {
            // operator[] inserts a null slot before create is checked; the erase below takes it
            // out again, so a refused lookup leaves the map unchanged.
            std::unique_ptr<simpleNamedDataSet>& child = set->nodes_[path.substr(pos, slash - pos)];
            if (!child) {
                if (!create) {
                    set->nodes_.erase(path.substr(pos, slash - pos));
                    throw AlgoError(unit, __LINE__, "Algorithm error!");
                }
                child = std::make_unique<simpleNamedDataSet>();
            }
            set = child.get();
        }
        pos = slash + 1;
    }
    return *set;
}

valueNode& simpleNamedDataSet::value(const std::string& key, bool create) {
    std::string path, name;
    split_key(key, path, name);
    // An empty name ("" or a key ending in "/") is refused before any set is made.
    if (name.empty()) throw AlgoError(unit, __LINE__, "Algorithm error!");
    simpleNamedDataSet& set = node(path, create);
    auto it = set.values_.find(name);
    if (it != set.values_.end()) return *it->second;
    if (!create) throw AlgoError(unit, __LINE__, "Algorithm error!");
    return *set.values_.emplace(name, std::make_unique<valueNode>()).first->second;
}

bool simpleNamedDataSet::has_key(const std::string& key) const {
    std::string path, name;
    split_key(key, path, name);
    const simpleNamedDataSet* set = find_node(path);
    return set && set->values_.count(name) != 0;
}

bool simpleNamedDataSet::has_node(const std::string& path) const { return find_node(path) != nullptr; }

void simpleNamedDataSet::clear() {
    nodes_.clear();
    values_.clear();
}

void simpleNamedDataSet::copy_from(const simpleNamedDataSet& other) {
    if (&other == this) return;
    // The copy is made whole before this set lets go of anything: other may
    // be one of this set's own nested sets, or hold this set.
    value_map values;
    for (const auto& [name, value] : other.values_) {
        auto copy = std::make_unique<valueNode>();
        if (!value->is_empty()) copy->assign(*value->entry());
        values.emplace(name, std::move(copy));
    }
    node_map nodes;
    for (const auto& [name, child] : other.nodes_) {
        auto copy = std::make_unique<simpleNamedDataSet>();
        copy->copy_from(*child);
        nodes.emplace(name, std::move(copy));
    }
    // Swapping last means the old content is destroyed only when the locals go out of scope, after
    // the copy is complete.
    values_.swap(values);
    nodes_.swap(nodes);
}

simpleNamedDataSet& vek_db() {
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed.
    static simpleNamedDataSet* db = new simpleNamedDataSet;
    return *db;
}

}  // namespace vek
