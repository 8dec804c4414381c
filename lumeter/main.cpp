// The calibration program.
#include "lumeter_app.h"

int main() { return lumeter_main(); }
