// The main window's calibration graph.
#include "QLumeter.h"

// The calibration graph is not built into this program yet: the action does
// nothing.
void QLumeter::graphShowAction_activated() {}
