// The camera-features file ("*.cam") and the flow-features sections of the
// text project file, both INI forms.
//
// Camera-features file: [head] version=2.51 (written only; the reader takes
// any version or none) and [camera] with camera_ID, camera_name,
// default_length_unit, focus, dx, dy, ncx, ncy, nfx, nfy, cx, cy, a2, a4 and
// flat_file. An absent key keeps the record's value, except flat_file, which
// becomes empty; a relative flat_file is taken from the camera file's folder.
// A negative image size (ncx, ncy, nfx, nfy) is refused with vek::FileError
// naming the key; the record stays unchanged.
//
// Flow sections, by project form:
//   2.0   [Flow Features] Mach, Alpha, Beta, Pressure Unit, Reference
//         Pressure, Static Pressure, Dynamic Pressure, Temperature Unit,
//         Reference Temperature, Static Temperature;
//   2.5   [Flow Features] as 2.0 but Wind off Pressure, Wind off Temperature
//         and Model Temperature, with [Head] Version=2.5;
//   2.51  [test_point] mach, alpha, beta, default_pressure_unit,
//         wind_off_pressure, static_pressure, dynamic_pressure,
//         default_temperature_unit, wind_off_temperature,
//         wind_on_temperature (model_temperature when that is absent), with
//         [head] version.
// They are written in the form of the flow version last read in the process
// (2.51 when none was read). Numbers carry a decimal comma.
//
// Errors as for the paint-features file (paint_file.h): vek::FileError for a
// file that is not found, not a regular file, of an unknown version or
// cannot be written; the record and the version last read stay unchanged.
#pragma once

#include <string>

#include "vuxData.h"

namespace vek {
class ini_reader;
class ini_writer;
}  // namespace vek

void read_camera_file(const std::string& file, vek::cameraFeatures& camera);
void write_camera_file(const std::string& file, const vek::cameraFeatures& camera);
// The record into an open writer; saving is the caller's.
void write_camera_file(vek::ini_writer& out, const vek::cameraFeatures& camera);
// The record from an open file, whose full name places a relative flat file.
void read_camera_file(vek::ini_reader& in, const std::string& full, vek::cameraFeatures& camera);

void read_flow_features(const std::string& file, vek::flowFeatures& flow);
void write_flow_features(const std::string& file, const vek::flowFeatures& flow);

// The flow version last read: empty until a project file is read or flow
// features written, then "2.0", "2.5" or "2.51".
const std::string& flow_version_last_read();
// Refuses (false, unchanged) any text but those three and the empty text.
bool set_flow_version_last_read(const std::string& version);

// The flow sections of an open project file.
void read_flow_features(vek::ini_reader& in, vek::flowFeatures& flow);
// The flow sections of an open project file in the form named by version
// ("2.0", "2.5", anything else 2.51, whose head receives version); for
// writers that save the project file in one piece.
void write_flow_features(vek::ini_writer& out, const vek::flowFeatures& flow, const std::string& version);
// The form to write flow features in: the version last read, "2.51" when
// none was read (which then becomes the version last read).
std::string flow_write_version();
