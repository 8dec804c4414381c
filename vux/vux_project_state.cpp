/*
 * Implements the project functions that need no dialog. A file-local availability flag, combined
 * with the global project's empty and active state, answers the host's enabling tests. The project
 * directory is read from and stored in the registry under "vux"/"dir". Each save runs through
 * report_save, so a failure becomes a message and false. Closing asks the user first and then
 * hands the images' memory back.
 */
#include "vux_project_state.h"

#include <QApplication>
#include <QCursor>

#include <exception>
#include <string>

#include "field_files.h"
#include "image_files.h"
#include "image_memory.h"
#include "log_access.h"
#include "messages.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"
#include "vuxData.h"
#include "vuxStr.h"
#include "vux_project_data.h"
#include "vux_project_file.h"

namespace {

// Set by make_available_vux_project, and set back to true by api_close_vux_data unless the user
// declines the question.
bool available = true;

const char* const registry_key = "vux";
const char* const registry_value = "dir";

// The application's wait cursor while it lives, also when a writer throws.
class wait_cursor {
public:
    // Only a GUI application object (a QApplication) gets the cursor; otherwise nothing is set, so
    // the destructor restores nothing and pushes and pops stay paired.
    wait_cursor() : shown_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (shown_) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~wait_cursor() {
        if (shown_) QApplication::restoreOverrideCursor();
    }
    wait_cursor(const wait_cursor&) = delete;
    wait_cursor& operator=(const wait_cursor&) = delete;

private:
    bool shown_;
};

// The project is loaded and not busy; every has-tests below require this first.
bool opened_and_idle() { return !empty_vux() && !active_vux(); }

}  // namespace

void set_vux_dir() {
    vek::vuxStr& s = get_vux();
    // The current s.dir is passed as the fallback, and whatever enter_dir gives back (empty on
    // failure) replaces it.
    s.dir = enter_dir(get_registry_string(registry_key, registry_value, s.dir));
}

void write_vux_dir() {
    vek::vuxStr& s = get_vux();
    // The file is made full against the project's names before its folder is taken, so a relative
    // project file still yields an absolute directory.
    s.dir = get_abs_dir(vek::vux_full_name(s, s.file));
    // A registry write that fails is only logged as a warning; the directory is still entered for
    // this run.
    if (!set_registry_string(registry_key, registry_value, s.dir)) {
        log_access log = get_log();
        log.set_level(log_warning);
        log.put(("the project directory " + s.dir + " could not be kept for the next run").c_str());
    }
    enter_dir(s.dir);
}

bool report_save(const std::string& file, const std::function<bool()>& step) {
    try {
        return step();
    } catch (const vek::GenericError& e) {
        vek::message("Can't save project " + file + ": " + e.msg);
    } catch (const std::exception& e) {
        vek::message("Can't save project " + file + ": " + e.what());
    }
    return false;
}

namespace {

// A host calls the saves directly, outside any event loop, where an exception
// would end it: a failed save is shown, naming the project, and gives false.
template <class Step>
bool save_guarded(Step step) {
    return report_save(get_vux().file, step);
}

}  // namespace

bool api_save_vux_project(int) {
    return save_guarded([] {
        write_vux_data(get_vux().file);
        write_vux_dir();
        return true;
    });
}

bool api_save_vux_data(vek::imagesList& images, vek::field_data<double>& field) {
    return save_guarded([&] {
        wait_cursor busy;
        // Images and field are written before the project file, so the project file names only
        // files that exist.
        const bool images_written = write_vux_images(images, true);
        // A field without values is not written, and nothing of it is lost.
        const bool field_written = write_vux_field(field, true) || field.mesh.count_data_columns() == 0;
        // Runs even when an image or the field failed, so the files that were written are
        // recorded; the result is still false.
        write_vux_data(get_vux().file);
        write_vux_dir();
        return images_written && field_written;
    });
}

void api_close_vux_data(vek::imagesList& images, vek::field_data<double>& field) {
    // With no images there is no question and nothing is cleared; only availability is reset.
    if (images.size() > 0) {
        if (!vek::message("All data will be removed.\n\nWould you continue?", true)) return;
        clear_vux();
        images.clear();
        field.clear();
        // The project's images are gone for good: their memory need not wait
        // for the pool's idle hand-back.
        vek::image_memory::hand_back();
    }
    available = true;
}

void make_available_vux_project(bool flag) { available = flag; }

bool vux_project_is_available() { return available && !active_vux(); }
bool vux_project_is_not_active() { return !active_vux(); }
bool vux_project_is_opened() { return !empty_vux(); }
bool vux_project_is_available_and_opened() { return available && !active_vux() && !empty_vux(); }

bool vux_project_has_image(const vek::imagesList& images) { return opened_and_idle() && image_is_present(images); }
bool vux_project_has_mesh(const vek::field_data<double>& field) { return opened_and_idle() && mesh_is_present(field); }
bool vux_project_has_field(const vek::field_data<double>& field) {
    return opened_and_idle() && field_is_present(field);
}
bool vux_project_has_image_and_mesh(const vek::imagesList& images, const vek::field_data<double>& field) {
    return opened_and_idle() && image_is_present(images) && mesh_is_present(field);
}
bool vux_project_has_active_image_and_mesh(const vek::imagesList& images, const vek::field_data<double>& field) {
    // Adds field.active on top of the image-and-mesh test.
    return vux_project_has_image_and_mesh(images, field) && field.active;
}
