// The statistics of one calibration point over the region of interest: the
// mean sensitive intensity (single-channel paints) or the mean pixel ratio
// sensitive / reference (two-channel paints), dark images subtracted, with the
// means of both channels and their linear slopes across the region.
#pragma once

namespace vek {
class image;
}

// The window is odd-sized and centred in the region (x1, x2) x (y1, y2), the
// corners as the data set keeps them: w = x2 - x1, one less when even, covers
// the columns x1 .. x1 + 2 * (w / 2) around the centre x1 + w / 2; rows alike.
//
// sens is required; ref, dark_sens and dark_ref may be null. With ref the
// result is the mean of (s - ds) / (r - dr), otherwise the mean of s - ds; a
// pixel masked in sens or ref counts as value 0 in the sensitive slopes only,
// a pixel whose dark-subtracted value is negative (or, with ref, whose
// reference is not positive) is left out altogether. dark_ref defaults to
// dark_sens; without dark_sens nothing is subtracted.
//
// Outputs: sens_grad / ref_grad the slopes along x and y (value per pixel),
// mean_sens / mean_ref the channel means over the counted pixels. All are 0
// when nothing counts, and so is the result.
//
// A null sens logs "No image provided!" (level 1) and returns 0. A window that
// does not lie inside every image it reads returns a quiet NaN: its pixels do
// not exist, and the caller reports the region. Images without a value bitmap
// or mask raise vek::AlgoError; masks of another size than their image raise
// vek::DimError.
double roi_statistics(const vek::image* sens, const vek::image* ref, int x1, int x2, int y1, int y2,
                      double sens_grad[2], double ref_grad[2], double& mean_sens, double& mean_ref,
                      const vek::image* dark_sens, const vek::image* dark_ref);
