// The process-wide list of the field viewer's palettes: the built-in rainbow
// and grey tables first, then the LUT files the user added, in the order they
// were added. Entries keep their positions, so a position names a palette for
// as long as the process runs. GUI thread only.
#pragma once

#include "palette_array.h"

#include <vector>

namespace vek {

// The one list of the process; it lives until the process ends.
std::vector<palette_array>& get_palette_list();

// Position of the first entry with the palette's file, name and colours, or
// -1 when the list holds no such entry.
int get_palette_idx(const palette_array& palette);

}  // namespace vek
