/*
 * Both choosers share run_chooser: it fills a dlgFile of the given mode with the 3D plug-in
 * formats that pass a test, runs its multi-name variant into a local list, and replaces names only
 * when that run returns true. choose_mesh_files tests for readable formats; choose_field_files
 * first scans the mesh's zones and then tests for writable formats able to hold what it found.
 */
#include "dlgFieldFile.h"

#include "dlgFile.h"
#include "plugin3d_manager.h"

namespace {

template <class Offered>
bool run_chooser(int mode, std::vector<std::string>& names, const std::string& file, Offered offered) {
    dlgFile dialog(mode);
    for (const vek::plg3dFormatInfo& f : vek::get_3dio().get_formats())
        if (offered(f)) dialog.add_format(f.description, f.extension);
    std::vector<std::string> chosen;
    if (!dialog.run(chosen, file)) return false;
    names = std::move(chosen);
    return true;
}

}  // namespace

bool choose_mesh_files(int mode, std::vector<std::string>& names, const std::string& file, bool only_flagged) {
    return run_chooser(mode, names, file,
                       [&](const vek::plg3dFormatInfo& f) { return f.read && (f.values || !only_flagged); });
}

bool choose_field_files(int mode, const vek::field_mesh& mesh, std::vector<std::string>& names,
                        const std::string& file, bool only_flagged) {
    bool has_grid = false;
    bool has_elements = false;
    // The flags are ORed over all zones: a mesh with one structured zone and one element zone
    // needs a format that holds both grids and elements.
    for (int z = 0; z < mesh.zone_count(); ++z) {
        // A zone reserved but never given its topology has neither part.
        if (size_t(z) >= mesh.zones.size() || !mesh.zones[size_t(z)]) continue;
        const vek::zone_object* zone = mesh.get_zone(z);
        has_grid = has_grid || zone->grid() != nullptr;
        has_elements = has_elements || zone->elements() != nullptr;
    }
    return run_chooser(mode, names, file, [&](const vek::plg3dFormatInfo& f) {
        return f.write && (f.values || !only_flagged) && (f.grids || !has_grid) && (f.elements || !has_elements);
    });
}
