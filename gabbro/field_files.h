// Mesh and field files in and out of field records, through the mesh and
// field plug-ins (plugin3d_manager.h), chosen by the file's extension.
//
// A read builds the whole mesh first and replaces the target's only when the
// file was read completely: a failed read leaves the target as it was. Value
// columns become one double per node (vek::value_column); a read mesh's
// coordinates are scaled and offset by the mesh features. Failures give false
// with a log record; nothing here throws for a bad file.
#pragma once

#include <string>

#include "field.h"

// Reads the file's mesh and values into the field's mesh (its zones and
// columns replaced). An empty name reads nothing and is not logged.
bool read_field(vek::field_data<double>& field, const std::string& file);
// Reads a mesh into the container (the base geometry of a field), placing
// its coordinates by the features.
bool read_field(vek::field_mesh& mesh, const std::string& file, const vek::mesh_features<double>& features);

// Writes the field's mesh with its value columns (the columns of doubles whose
// names do not begin with "$_"); the file is replaced atomically. A zone that
// lacks a column's values writes 0 for them.
bool write_field(const vek::field_data<double>& field, const std::string& file);

// The field holds a mesh: a zone with at least one node.
bool mesh_is_present(const vek::field_data<double>& field);
// The field holds a mesh and at least one value column.
bool field_is_present(const vek::field_data<double>& field);
