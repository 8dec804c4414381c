// How the field view draws an image's vector field; the display-settings
// dialog edits it in place.
#pragma once

struct vector_display {
    double scale = 1.0;  // arrow length per unit of the vector, in image pixels
    int u_skip = 1;      // column step between drawn grid nodes
    int v_skip = 1;      // row step between drawn grid nodes
    bool shown = true;   // whether vectors are drawn at all
};
