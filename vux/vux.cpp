// Load-time objects of the project library.
//
// Loading libvux registers nothing with the toolkit (its dialogs are ordinary
// Qt widgets), so the library has no entry function of its own: its statics
// are built when it is loaded and destroyed, in reverse order, when it is
// unloaded. None of them depends on another.
#include "feature_ini.h"
#include "image_files.h"
#include "markersImport.h"
#include "plugin_manager.h"
#include "typed_shared_object.h"

namespace {

// The process-wide "Plugins" object: the first module of the process to load
// creates the one plug-in manager, every later one shares it.
shared_object<vek::plugin_manager> plugins_holder("Plugins", true);

// Marker files are this library's format: images read or written with a
// marker file take their markers through it. The y of the inm form is
// counted from the other edge, so the reader gets the image's height. A
// marker file that is missing or broken costs the image its markers, not the
// reading of the image (the failure is logged by the error and the reader).
// Writing fails as well under a name of a form that is not written (inm,
// apm, any other), so the image does not count as saved with its markers.
struct marker_file_functions {
    marker_file_functions() {
        vek::set_marker_file_functions(
            [](const std::string& file, vek::image& img) {
                try {
                    vek::check_regular_file(file, false);
                    read_markers(file, img.markers, img.has_field() ? img.get_field()->get_height() : 0);
                    return true;
                } catch (const vek::GenericError&) {
                    return false;
                }
            },
            [](const std::string& file, const vek::image& img) {
                try {
                    vek::check_regular_file(file, false);
                    return write_markers(file, img.markers);
                } catch (const vek::GenericError&) {
                    return false;
                }
            });
    }
} install_marker_file_functions;

}  // namespace
