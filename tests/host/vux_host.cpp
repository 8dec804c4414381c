// A host program of the project library as an application uses it: it finds
// the installed library through find_package(vux), registers the installed
// plug-ins, opens a project with its images through the exported functions
// (a name in it that is no file must not end the host) and shows the project
// property sheet.
//
//   vux_host <project file> <installation prefix>
//
// The file chooser is answered with the project file and questions with
// yes, so the program runs without a user (and, with QT_QPA_PLATFORM set to
// offscreen, without a display). It prints "host: ok" when every check holds
// and returns 1 at the first one that fails.
#include <dlfcn.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>

#include <iostream>
#include <string>
#include <vector>

#include "dialogs/dlgProjectFeatures.h"
#include "dlgFile.h"
#include "field.h"
#include "image.h"
#include "messages.h"
#include "plugin3d_manager.h"
#include "plugin_manager.h"
#include "vuxData.h"
#include "vux_project_state.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    std::cerr << "host: failed: " << what << "\n";
    ++failures;
}

// The file a function of a loaded library comes from.
std::string library_of(const void* function) {
    Dl_info info{};
    if (dladdr(function, &info) == 0 || !info.dli_fname) return std::string();
    return info.dli_fname;
}

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

dlgProjectFeatures* project_sheet() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<dlgProjectFeatures*>(w)) return sheet;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vux_host <project file> <installation prefix>\n";
        return 2;
    }
    const std::string project = argv[1];
    const std::string prefix = argv[2];
    QApplication app(argc, argv);

    // The libraries and plug-ins are the installed ones.
    check(starts_with(library_of(reinterpret_cast<const void*>(&api_open_vux_data)), prefix + "/lib/"),
          "libvux from the prefix, not " + library_of(reinterpret_cast<const void*>(&api_open_vux_data)));
    check(starts_with(library_of(reinterpret_cast<const void*>(&vek::register_plugins)), prefix + "/lib/"),
          "libgabbro from the prefix");
    check(starts_with(VUX_PLUGIN_DIR, prefix + "/"), std::string("plug-in folder in the prefix: ") + VUX_PLUGIN_DIR);
    // An installed host does not lie beside the plug-ins: it names their folder.
    check(vek::register_plugins("*.2dio", VUX_PLUGIN_DIR) >= 2, "image plug-ins registered");
    check(vek::get_3dio().load("*.3dio", VUX_PLUGIN_DIR) >= 1, "mesh plug-ins registered");

    // The project's image, written through Qt before the project opens.
    const std::string folder = project.substr(0, project.rfind('/') + 1);
    QImage picture(16, 8, QImage::Format_Grayscale8);
    picture.fill(200);
    check(picture.save(QString::fromStdString(folder + "img/off.png")), "image written");

    std::vector<std::string> messages;
    vek::set_custom_message_fun([&](const std::string& text) { messages.push_back(text); },
                                [&](const std::string& text) {
                                    messages.push_back(text);
                                    return true;
                                });
    set_file_chooser_hook([&](const file_dialog_request&, std::vector<std::string>& chosen) {
        chosen = {project};
        return true;
    });

    // The project with its data, without the sheet.
    vek::imagesList images;
    vek::field_data<double> field;
    api_open_vux_data(images, field);
    check(vux_project_is_opened(), "project opened");
    check(get_vux().test_id == "HOST-1", "test id read: " + get_vux().test_id);
    check(images.size() == 1, "one image loaded");
    if (const vek::image* image = images.size() == 1 ? images.get_image("wind_off_sens") : nullptr)
        check(image->get_field()->get_width() == 16 && image->get_field()->get_height() == 8, "image size");
    // The folder the project names as an image and as the mesh is left out,
    // and the host's user is told its name.
    const std::string refused = "Can't read " + folder + "img: Not a regular file!";
    bool named = false;
    for (const std::string& m : messages) named = named || m == refused;
    check(named, "the folder named in a message: " + refused);

    // The property sheet over it, headless.
    make_available_vux_project(true);
    check(api_edit_vux_project(0, false, false), "sheet shown");
    dlgProjectFeatures* sheet = project_sheet();
    check(sheet && sheet->isVisible(), "sheet visible");
    if (sheet) {
        check(sheet->windowTitle() == "Project Features", "sheet title");
        check(sheet->tabs()->count() == 6, "six pages");
        auto* test_id = sheet->GetPage(0)->findChild<QLineEdit*>("test_id_edit");
        check(test_id && test_id->text() == "HOST-1", "test page shows the project");
    }
    check(active_vux() && !vux_project_is_available(), "the host sees the sheet open");
    if (sheet) sheet->close();
    check(!active_vux(), "closing the sheet ends the editing");

    vek::set_default_message_fun();
    for (const std::string& m : messages) std::cout << "message: " << m << "\n";
    if (failures) return 1;
    std::cout << "host: ok\n";
    return 0;
}
