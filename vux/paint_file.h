// The paint-features file ("*.clb"): one vek::paintFeatures as an INI file.
//
// Three forms, told apart by the head section:
//   2.51  [head] version=2.51; [paint] gamma11 ... tolerance_temperature;
//         [test] type, list_file and the camera and dark files (written only
//         when list_file is named);
//   2.5   [Head] Version=2.5; [Ravazi] Gamma11 ... Maximal Temperature (no
//         tolerances, no test);
//   2.0   no head; the 2.5 keys in [Calibration].
// All three are read; each file is written in the form it was read in: a
// file read in form 2.5 (and still in it) stays 2.5 unless the record names a
// calibration list or its tolerances changed since the read, which only 2.51
// holds; every other file, a new one too, is written as 2.51 (so a 2.0 file
// is written back as 2.51). Numbers are written with a decimal comma
// and read with a comma or a point; a key that is absent keeps the record's
// value (numbers) or takes its default (units "Pa" and "K"). Writing keeps
// every other line of an existing file.
//
// Errors: vek::FileError, the record and the version last read unchanged:
// "File not found!" (reading never creates a file), "Not a regular file!",
// "Unknown file version" (also written on standard error), and a file that
// cannot be written. An empty file name reads and writes nothing.
#pragma once

#include <string>

#include "vuxData.h"

namespace vek {
class ini_reader;
class ini_writer;
}  // namespace vek

void read_paint_file(const std::string& file, vek::paintFeatures& paint);
void write_paint_file(const std::string& file, const vek::paintFeatures& paint);
// The record into the open writer of a paint file (named by its full name),
// in that file's form; saving is the caller's, so that several files can be
// saved only once every one of them has taken its record.
void write_paint_file(vek::ini_writer& out, const vek::paintFeatures& paint);
// The record from an open file, in the form the file names, leaving the
// version last read alone; false (the record unchanged) for an unknown
// version.
bool read_paint_record(vek::ini_reader& in, vek::paintFeatures& paint);

// One number of an INI file: current when the file or the key is absent or
// the value holds no number.
double read_ini_double(const std::string& file, const std::string& section, const std::string& key, double current);
int read_ini_int(const std::string& file, const std::string& section, const std::string& key, int current);

// The paint version last read in the process: empty until a file is read or
// written, then "2.0", "2.5" or "2.51". It tells what was read; the form a
// file is written in belongs to that file alone.
const std::string& paint_version_last_read();
// Sets it; any text but those three (or the empty text) is refused and
// leaves it unchanged. Returns whether it was taken.
bool set_paint_version_last_read(const std::string& version);
