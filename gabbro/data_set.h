// The named data set of the data-services layer: a tree of nodes under
// slash-separated paths, each key holding one typed entry (vekDataTypes.h).
// Settings, project values and computed results live here.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace vek {

class VekTypeInterface;
class _entryBase;

// The value stored under one key: empty, or one entry of one type.
class valueNode {
public:
    valueNode() = default;
    valueNode(const valueNode&) = delete;
    valueNode& operator=(const valueNode&) = delete;

    // Copies the value out of the given entry. An empty node takes a clone;
    // a node holding a value assigns into its own entry, which raises
    // vek::BadCast when the types differ (the node is then unchanged).
    void assign(const _entryBase& entry);
    // The held entry; null while the node is empty.
    _entryBase* entry() { return entry_.get(); }
    const _entryBase* entry() const { return entry_.get(); }
    // True when the node is empty or holds a value of that type.
    bool holds_type(const VekTypeInterface* type) const;
    bool is_empty() const { return !entry_; }
    void clear();

private:
    std::unique_ptr<_entryBase> entry_;
};

class dataSetInterface {
public:
    virtual ~dataSetInterface() = default;
    // The nested set under a path ("project/sens_paint/"; the trailing "/"
    // may be left out). With create, missing sets are made, empty; without
    // it, a missing set raises vek::AlgoError.
    virtual dataSetInterface& node(const std::string& path, bool create = true) = 0;
    // The value node of a key, which may be a path ("project/sens_paint/roi_x1").
    virtual valueNode& value(const std::string& key, bool create = true) = 0;
    virtual bool has_key(const std::string& key) const = 0;
};

class simpleNamedDataSet : public dataSetInterface {
public:
    using node_map = std::map<std::string, std::unique_ptr<simpleNamedDataSet>>;
    using value_map = std::map<std::string, std::unique_ptr<valueNode>>;

    simpleNamedDataSet() = default;
    simpleNamedDataSet(const simpleNamedDataSet&) = delete;
    simpleNamedDataSet& operator=(const simpleNamedDataSet&) = delete;

    simpleNamedDataSet& node(const std::string& path, bool create = true) override;
    valueNode& value(const std::string& key, bool create = true) override;
    bool has_key(const std::string& key) const override;

    // True when a nested set exists under the path.
    bool has_node(const std::string& path) const;
    // Removes every key and nested set.
    void clear();
    // Deep copy of another set's keys and nested sets into this one, in
    // place of what it held; other may be one of this set's nested sets or
    // hold this set.
    void copy_from(const simpleNamedDataSet& other);

    const node_map& nodes() const { return nodes_; }
    const value_map& values() const { return values_; }

private:
    const simpleNamedDataSet* find_node(const std::string& path) const;

    node_map nodes_;
    value_map values_;
};

// The one named data set of the process.
simpleNamedDataSet& vek_db();

}  // namespace vek
