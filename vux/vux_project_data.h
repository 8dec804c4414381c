// The data files of the global project moved into and out of the host's
// working objects: its 21 images into an images list, the markers of its
// camera images into marker files, its result images into image files, and
// its mesh, field, node normals and marker sets into a field record.
//
// Every project name is resolved against the folder of the project file
// (vux_full_name), never against the current directory. A name that points
// at something other than a regular file (a folder, a device) is refused with
// vek::FileError naming it ("Can't read <name>: Not a regular file!"); a
// reading checks all its names before it changes anything. Nothing else is
// caught: what the marker files, gabbro and the image look-ups throw passes
// on. Absent data is reported by information messages (vek::message).
#pragma once

#include <string>
#include <vector>

#include "field.h"
#include "image.h"

// Loads the project's 21 images (the bool has no effect); the last one read
// becomes current, or "Images are absent in project" is shown.
void read_vux_images(vek::imagesList& images, bool flag);
// The same, but a name that is no regular file is skipped (read as no name)
// and noted in skipped as "Can't read <name>: <why>", so that everything
// else of the project is read.
void read_vux_images(vek::imagesList& images, bool flag, std::vector<std::string>& skipped);

// Writes one image's markers. Markers without a name take the image file's
// folder + base name + ".mrk" once they are written; an image without
// markers and without a name writes nothing and is named nothing. False when
// the markers could not be written under the name they have (a form that is
// not written, such as inm or txt): the name stays, the message is shown with
// ask. No image or no image file name: nothing, true.
bool write_vux_markers(const vek::image* image, std::string& image_file, std::string& marker_file, bool ask);
// The markers of the six camera images, under the global project's names;
// true when all of them were written.
bool write_all_vux_markers(const vek::imagesList& images, bool ask);

// Writes one image with its markers. An empty image name becomes dir + the
// project's base name + "_" + the image's name, offered in the image-file
// chooser with ask (a cancel empties both names and writes nothing); an
// empty marker name becomes the image's folder + base name + ".mrk" when the
// image has markers (none is made up for none). Returns
// true when the image was written: only then do the two names and the
// image's file name take the names used. A failed write is shown with ask.
bool write_vux_image(vek::image* image, std::string& image_file, std::string& marker_file, bool ask);
// The camera images' markers, then the six result images. Returns true when
// every image present was written with its markers.
bool write_vux_images(const vek::imagesList& images, bool ask);

// Writes the field file when the field has a zone and a value column. A
// field_3d_file without extension is replaced: with ask by the field-file
// chooser's first name (cancel: nothing written), otherwise by the project's
// folder + base name + the extension of the first format that holds values.
// Returns true when the file was written; field_3d_file takes the name only
// then. A failed write is shown with ask.
bool write_vux_field(vek::field_data<double>& field, bool ask);
// Loads mesh or field, node normals, selection, base mesh and marker sets.
void read_vux_field(vek::field_data<double>& field, bool warn);
// The same, skipping and noting in skipped the names that are no regular
// file (marker files included), as read_vux_images does.
void read_vux_field(vek::field_data<double>& field, bool warn, std::vector<std::string>& skipped);

// Internal steps, exported for the tests.
vek::markerSet* read_geometry_markers(bool warn);
vek::markerSet* read_base_geometry_markers(bool warn);
vek::markerSet* read_image_markers(bool warn);
void add_node_normals(vek::field_mesh& mesh);
void node_normal(const vek::field_mesh& mesh, int zone, int node, vek::vec3d& normal);
