// Choosers of mesh and field files: the formats of the mesh and field file
// plug-ins (vek::get_3dio) in the multi-selection run of dlgFile, with the
// process-wide owner window. Both return true when the user accepted names
// and false when the dialog was cancelled or failed; on false names keeps
// its content.
#pragma once

#include <string>
#include <vector>

#include "field.h"

// Formats offered for reading; with only_flagged, only those that also hold
// field values.
bool choose_mesh_files(int mode, std::vector<std::string>& names, const std::string& file, bool only_flagged);

// Formats offered for writing that suit the mesh: a mesh with a structured
// zone needs a format holding grids, one with element zones a format holding
// elements; with only_flagged, only formats that also hold field values.
bool choose_field_files(int mode, const vek::field_mesh& mesh, std::vector<std::string>& names,
                        const std::string& file, bool only_flagged);
