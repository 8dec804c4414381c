// Image files in and out of the images list: an image file read through the
// image-file plug-ins becomes a vek::image in the list, and an image is
// written back through them.
//
// Rows: the plug-ins hand over rows in file order, top row first; images keep
// row 0 at the bottom of the picture (the field viewer draws y upward), so
// rows are turned over on the way in and back on the way out. A file written
// by write_image reads back with the same values at the same positions.
//
// Failures (no plug-in for the extension, a missing or broken file, a write
// that cannot finish) give null or false with a log record; nothing here
// throws for a bad file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image.h"

namespace vek {

// A rectangle of image pixels: columns x1 .. x2 - 1, rows y1 .. y2 - 1. Four
// zeros mean the whole image.
struct vekRect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;

    vekRect() = default;
    vekRect(int32_t x1_, int32_t y1_, int32_t x2_, int32_t y2_) : x1(x1_), y1(y1_), x2(x2_), y2(y2_) {}
    bool is_zero() const { return x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0; }
};

// Marker files are a format of the project library; it (or the program)
// installs the functions that read a marker file into an image's marker set
// and write that set out. Each returns whether it succeeded.
using markers_reader = std::function<bool(const std::string& file, image& img)>;
using markers_writer = std::function<bool(const std::string& file, const image& img)>;
// Installs both (an empty function: marker files of that direction are not
// handled, and naming one gives a log record).
void set_marker_file_functions(markers_reader reader, markers_writer writer);

}  // namespace vek

// Reads an image file into the list and returns the image now in it (owned by
// the list), or null when the file cannot be read (an empty file name reads
// nothing and is not logged).
// - name: the name of the image's value bitmap, its name in the list; empty:
//   the file's name without its folder ("p1_sens.tif").
// - markers_file: when not empty, read into the image's marker set.
// - region: the image's region of interest; four zeros: every pixel inside.
// - replace: an image of the same (non-empty) name already in the list is
//   replaced in its place; otherwise the new image is appended.
// Values that are not finite become background pixels; the image's file name
// (its information block) is file as given.
vek::image* read_image(vek::imagesList& list, const std::string& file, const std::string& markers_file,
                       const std::string& name, const vek::vekRect& region, bool replace);

// The reading part of read_image: the image read from file, in no list, named
// as read_image names it, with its masks set as read_image sets them; null
// when it cannot be read. divisor other than 1 divides the image as image /=
// divisor would (valid pixels inside the region; 0 makes them background),
// in the same pass. range (when not null) receives the image's value range
// as vek::get_min_max gives it. Safe to call from several threads at once.
std::unique_ptr<vek::image> read_image_file(const std::string& file, const std::string& name,
                                            const vek::vekRect& region, float divisor,
                                            vek::valueRange* range = nullptr);
// The list part of read_image: img (not null) goes in the list in the place
// read_image gives it; returns it. range: the image's value range, computed
// beforehand (vek::get_min_max), which the list would otherwise compute.
vek::image* put_image(vek::imagesList& list, std::unique_ptr<vek::image> img, const std::string& name, bool replace,
                      const vek::valueRange* range = nullptr);

// Writes the image's values to file through the plug-in of its extension
// (the file is replaced atomically), and its markers to markers_file when
// that is not empty. ask: a failure is also shown to the user (vek::message).
// Returns true when everything asked for was written.
bool write_image(const vek::image* image, const std::string& file, const std::string& markers_file, bool ask);

// The list holds at least one image with values.
bool image_is_present(const vek::imagesList& list);
