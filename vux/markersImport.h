// Marker files chosen by extension, and the text forms:
//   mpt (read and written)  one marker a line: x, y, 0, 0, active, fields
//                           separated by two blanks, numbers with the
//                           digits that read back as the very value
//   inm (read only)         the same lines, rows counted from the other edge
//   apm (read only)         geometry markers: x y z triples
//   mrk                     the XML marker file (markers_io)
//
// Failures are vek::FileError "File error!" of the unit "markersImport";
// through read_markers and write_markers every failure becomes the line 29
// (read) or 43 (write), the inner error having logged its own record. A file
// that cannot be opened leaves the set as it was; a text file with an
// unreadable token ends the reading there, keeping the markers before it.
#pragma once

#include <string>

#include "markerSet.h"

constexpr const char* markersImport_unit = "markersImport";
constexpr int markersImport_read_failed_line = 29;
constexpr int markersImport_write_failed_line = 43;
constexpr int markersImport_mpt_open_failed_line = 50;
constexpr int markersImport_mpt_create_failed_line = 78;
constexpr int markersImport_apm_open_failed_line = 87;

// Reads by extension (mpt, inm, apm, mrk, in any letter case); an empty name
// or another extension leaves the set unchanged. height is the image's height
// in pixels, for the rows of an inm file.
void read_markers(const std::string& file, vek::markerSet& set, int height);
// Writes by extension (mpt, mrk). An empty name or another extension does
// nothing and gives false, so that a caller can tell markers that were not
// saved; true otherwise.
bool write_markers(const std::string& file, const vek::markerSet& set);

// An empty set creates no file, but replaces the markers of an existing file
// with none.
void write_mpt_markers(const std::string& file, const vek::markerSet& set);
// mpt and inm (by the file's extension) files.
void read_mpt_markers(const std::string& file, vek::markerSet& set, int height);
void read_apm_markers(const std::string& file, vek::markerSet& set);
