// A node of the named data set as an XML file, and back.
//
// The file holds the node's keys and nested sets, each value with its type,
// so a node saved and loaded again is the same: every int, every double (17
// significant digits; inf and nan too), every string byte for byte, empty
// value nodes, and names with any characters. Text that XML cannot carry
// (control characters, bytes that are not UTF-8) is written as hex.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <data_set version="1">
//     <int key="count">5</int>
//     <double key="x">0.10000000000000001</double>
//     <string key="name">a &amp; b</string>
//     <string key="raw" encoding="hex">01ff</string>
//     <empty key="pending"/>
//     <node key="head">
//       <string key="file">/p/a.xml</string>
//     </node>
//   </data_set>
//
// A name that XML cannot carry goes in a "key_hex" attribute instead of "key".
//
// Errors: a file that cannot be read, or that is malformed, truncated or not
// of this format, raises vek::FileError and leaves the node exactly as it
// was. The reader takes no document type, no external entity and reads no
// file but the one named. A file that cannot be written raises vek::FileError;
// the target is replaced atomically, so it is either the old file or the new.
// The nodes passed are vek::simpleNamedDataSet (vek::AlgoError otherwise).
#pragma once

#include <string>

#include "data_set.h"
#include "vekDataTypes.h"

namespace vek {

// Replaces the node's whole content (its keys and nested sets) with the
// file's: keys the node held that the file lacks are gone afterwards.
void load_xml(dataSetInterface& node, const std::string& file);
void load_xml(dataSetInterface& node, const char* file);

// Writes the node with all its nested sets.
void save_xml(const dataSetInterface& node, const std::string& file);
void save_xml(const dataSetInterface& node, const char* file);

// The same, from and to the text of such a file.
void data_set_from_xml(const std::string& text, simpleNamedDataSet& into);
std::string data_set_to_xml(const simpleNamedDataSet& node);

// Nested sets deeper than this are not written or read.
constexpr int data_set_xml_max_depth = 200;

}  // namespace vek
