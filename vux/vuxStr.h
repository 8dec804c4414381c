// The text project file ("*.vux"): the identifiers and file names of a
// project (vek::vuxStr) as an INI file. The flow features live in sections
// of the same file (camera_file.h).
//
// Three forms:
//   2.51  [head] version, last_modification; [test] test_id, model_id, type
//         ("single"/"double"), the cameras' camera files and common darks
//         (dark_refe_file, ...: written when a camera's two darks are
//         equal), paint_file, T_paint_file, image_mark_file, mesh_file,
//         mesh_mark_file (geometry_file and geometry_mark_file are read as
//         their older names); [test_point] test_point_id, the cameras'
//         separate darks, images and marker files, the wind-on meshes, the
//         3-D field, the six result images and their marker files,
//         wind_off_sens_reference_file, and the field texts (read only).
//   2.5   [Head] Version=2.5; [Ravazi], [Camera], [Image], [3D Image]: two
//         cameras sharing one camera file.
//   2.0   no version; [Calibration], [Camera], [Image], [Geometry]: one
//         camera.
// Names are stored relative to the project file and held in memory as full
// names after reading. A file is written in the form named by the record's
// version (2.51 for any other text).
//
// Errors: vek::FileError. Reading: "File not found!" (no file is created),
// "Not a regular file!", "Unknown file version" (the record is unchanged).
// Writing: a file that cannot be written, before anything changes on disk.
#pragma once

#include <string>

#include "vuxData.h"

namespace vek {

class ini_reader;
class ini_writer;

void read_vux_strings(const std::string& file, vuxStr& str);
void write_vux_strings(const std::string& file, const vuxStr& str);
// Every one of the 42 file names made full, against the folder of `file`.
void full_path(vuxStr& str);
// Every one of the 42 file names made relative to `file`; `dir` := the
// folder of `file`.
void alt_path(vuxStr& str);

// A name of the project resolved against the folder of its file (of `dir`
// when the project has no file yet), never against the current directory.
std::string vux_full_name(const vuxStr& str, const std::string& name);
// Moves the project to another file (Save As): the names keep naming the
// same files, now relative to the new one; `dir` becomes its folder.
void set_vux_file(vuxStr& str, const std::string& file);

// The process-wide field texts: the last read field function (2.51 files),
// field file and field marker file. A 2.0 or 2.5 file's field goes to the
// result image of the last read function, or to Cp_file when none is known.
struct field_texts {
    std::string function;
    std::string file;
    std::string mark_file;
};
field_texts& vux_field_texts();

// The same on an open file, for writers that save a project file in one
// piece. full_file is the project file's full name.
void read_vux_strings(ini_reader& in, const std::string& full_file, vuxStr& str);
void write_vux_strings(ini_writer& out, const vuxStr& str);

}  // namespace vek

// One name of a project file: written when value is not empty or the key
// holds a name, so an empty value never adds a key but blanks an old one.
void write_vux_key(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value);
