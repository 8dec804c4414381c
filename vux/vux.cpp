// Load-time objects of the project library.
//
// Loading libvux registers nothing with the toolkit (its dialogs are ordinary
// Qt widgets), so the library has no entry function of its own: its statics
// are built when it is loaded and destroyed, in reverse order, when it is
// unloaded. None of them depends on another.
#include "plugin_manager.h"
#include "typed_shared_object.h"

namespace {

// The process-wide "Plugins" object: the first module of the process to load
// creates the one plug-in manager, every later one shares it.
shared_object<vek::plugin_manager> plugins_holder("Plugins", true);

}  // namespace
