// The process-wide images list: the images that the program works on.
#pragma once

#include "image.h"

namespace vek {

// The one list of the process, empty at first and recording no undo history
// until its owner switches recording on; it lives until the process ends.
imagesList& get_images();

}  // namespace vek
