// The main window's view actions: calibration and dark images in the field
// viewer.
#include "QLumeter.h"

// The field viewer is not built into this program yet: the four view actions
// do nothing.
void QLumeter::view_Sensitive_ChannelAction_activated() {}
void QLumeter::view_Reference_ChannelAction_activated() {}
void QLumeter::view_Sensitive_BackgroundAction_activated() {}
void QLumeter::view_Reference_BackgroundAction_activated() {}
