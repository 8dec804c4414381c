// The XML marker file (extension mrk): a marker set's node count, length unit
// and one block of values per coordinate, read and written.
//
//   <?xml version="1.0"?>
//   <!--05/17/24 14:03:59-->
//   <ObjectMarkers>
//       <NodesNumber>2</NodesNumber>
//       <LengthUnit>m</LengthUnit>
//       <Function id="x">
//           10.5    20
//       </Function>
//       ... y, z, f (only those the set carries), then always active and id
//   </ObjectMarkers>
//
// Failures are vek::FileError "File error!": the unit "markers_io" for a file
// that cannot be written or holds an impossible node count, the unit "ioDOM"
// for a file that cannot be parsed. A failed read leaves the markers as they
// were.
#pragma once

#include <xercesc/dom/DOMElement.hpp>

#include <string>

#include "markerSet.h"

constexpr const char* markers_io_unit = "markers_io";
constexpr int markers_io_create_failed_line = 104;

// Writes the set; an empty file name does nothing. An empty set creates no
// file, but replaces the markers of an existing file with none. A set with a
// coordinate that is not finite, or a unit or f name the file cannot hold,
// is refused (unwritable_markers_text) and nothing is written.
void write_mrk_markers(const std::string& file, const vek::markerSet& set);

// Reads the markers, the length unit and the f name; the set's name becomes
// the full file name. An absent file (logged at level 1) leaves the markers
// unchanged. A unit or f name that the writer would refuse (control
// characters, which an XML 1.1 file can carry) is refused with a record
// naming it, and the markers stay as they were.
void read_mrk_markers(const std::string& file, vek::markerSet& set);

// The integer at the start of the child's text; default_value when the child
// is absent, has no text or the text holds no integer.
int get_child_int(const xercesc::DOMElement* element, const std::string& tag, const std::string& id,
                  int default_value = 0);

// The full name of a marker file (get_full_name with an empty base). A
// missing folder keeps its place in the name, so a write there fails and a
// read finds nothing.
std::string marker_file_name(const std::string& file);

// Why the set cannot be written to a marker file (the text form, mpt, holds
// x and y; the XML form every coordinate the set carries, the length unit
// and, with the f block, the f name): a coordinate that is not finite would
// not read back, and in the text form it would end the reading, losing every
// marker after it; a text that an XML document cannot hold (a control
// character, bytes that are not UTF-8) would read back changed. Empty when
// the form holds everything it writes exactly.
std::string unwritable_markers_text(const vek::markerSet& set, bool text_form);

// Replaces file with text atomically (a temporary file beside it, then a
// rename). vek::FileError of create_unit / create_line when the file cannot be
// created; of this unit when writing fails (the old file then stays).
void write_marker_text(const std::string& file, const std::string& text, const char* create_unit, int create_line);
