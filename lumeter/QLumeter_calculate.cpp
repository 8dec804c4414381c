// The main window's Calculate action.
#include "QLumeter.h"

// The calibration computation is not built into this program yet: the action
// does nothing.
void QLumeter::calibrationCalculateAction_activated() {}
