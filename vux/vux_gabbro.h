// The feature records and the whole project in a node of the named data set.
//
// Every value is a typed entry (int, double or string). Reading takes the
// stored value or, for an absent or empty key, stores the default and takes
// it, so reading a node also completes it. Writing creates absent keys.
//
// Project node ("project/" normally):
//   head/      file, dir, version, last_modification (dir and the date are
//              written only)
//   test/      test_id, model_id, single (int), the cameras' camera files and
//              common darks, paint_file, T_paint_file, image_mark_file,
//              mesh_file, mesh_mark_file
//   test_point/ test_point_id and the other names
//   refe_cam/ sens_cam/ t_cam/ sens_paint/ refe_paint/ flow/: the records
//
// Errors: a key holding another type than the one asked for raises
// vek::BadCast; the project overloads that fill a record leave the record
// unchanged then.
#pragma once

#include "data_set.h"
#include "image.h"
#include "vuxData.h"

namespace vek {

// Keys as the fields, read with the field's value as the default, except
// flat_file (default empty).
void read(dataSetInterface& node, cameraFeatures& camera);
void write(dataSetInterface& node, const cameraFeatures& camera);

// gamma11 ... tolerance_temperature; units default to "Pa" and "K". The test
// part (test_type as int 1/0, default 1, and the five file names) is read
// only when the node holds "list_file" and written only when list_file is
// named.
void read(dataSetInterface& node, paintFeatures& paint);
void write(dataSetInterface& node, const paintFeatures& paint);

// t_unit ("K"), p_unit ("Pa") and the eight numbers (0): the defaults do not
// depend on the record.
void read(dataSetInterface& node, flowFeatures& flow);
void write(dataSetInterface& node, const flowFeatures& flow);

}  // namespace vek

// The global project into the node, and back.
void vux2gabbro(vek::dataSetInterface& node);
void gabbro2vux(vek::dataSetInterface& node);
// The same with a given project; gabbro2vux changes it only when the whole
// node could be read.
void vux2gabbro(vek::dataSetInterface& node, const vek::vuxData& project);
void gabbro2vux(vek::dataSetInterface& node, vek::vuxData& project);

// Names the marker file of each loaded image that carries markers but has no
// marker file in the node: the image's file with the extension ".mrk". The
// images are "wind_off_sens", "wind_on_sens" and, for a two-channel test,
// "wind_off_refe" and "wind_on_refe".
void fixMarkersGabbro(vek::dataSetInterface& node, vek::imagesList& images);
