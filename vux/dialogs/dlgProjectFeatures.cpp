#include "dlgProjectFeatures.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unistd.h>
#include <exception>
#include <string>
#include <vector>

#include "camera_file.h"
#include "dlg3D.h"
#include "dlgFile.h"
#include "dlgTestFeatures.h"
#include "dlgVuxFiles.h"
#include "log_access.h"
#include "messages.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "vuxStr.h"
#include "vux_project_data.h"
#include "vux_project_file.h"
#include "vux_project_state.h"

namespace {
constexpr int page_count = 6;
const char* const page_captions[page_count] = {"Test Features", "Refe Files", "P Sens Files",
                                               "T Sens Files",  "Mesh Files", " Resultant Files"};
}  // namespace

dlgProjectFeatures::dlgProjectFeatures() : CDuzePropertySheet("Project Features") {
    setObjectName("dlgProjectFeatures");
    setModal(false);
}

dlgProjectFeatures::~dlgProjectFeatures() {
    if (project) project->active = false;
}

vux_dialogs::vux_page* dlgProjectFeatures::page_at(int index) const {
    vux_dialogs::vux_page* pages[page_count] = {test_page, refe_page, sens_page, T_page, mesh_page, result_page};
    return index >= 0 && index < page_count ? pages[index] : nullptr;
}

void dlgProjectFeatures::create_pages() {
    vek::vuxStr& str = project->str;
    if (!test_page) test_page = new dlgTestFeatures(project->flow, str, read_only);
    if (!refe_page)
        refe_page = new dlgRefeFiles(str.file, str.refe, project->refe_cam, str.paint_file, project->paint, read_only);
    if (!sens_page)
        sens_page = new dlgPSensFiles(str.file, str.sens, project->sens_cam, str.paint_file, project->paint, read_only);
    if (!T_page)
        T_page = new dlgTSensFiles(str.file, str.T, project->T_cam, str.T_paint_file, project->T_paint, read_only);
    if (!mesh_page) mesh_page = new dlg3D(str, read_only);
    if (!result_page) result_page = new dlgResultant(str, read_only);
}

bool dlgProjectFeatures::show(vek::vuxData& project_, int page, bool single_page, bool read_only_) {
    if (project_.active) return false;
    if (!widgets_allowed_here("The project sheet")) return false;
    read_only = read_only_;
    project = &project_;
    create_pages();
    project->active = true;
    mark_unchanged();
    if (single_page) {
        if (vux_dialogs::vux_page* only = page_at(page)) {
            AddPage(only, page_captions[page]);
            SetActivePage(0);
        }
    } else {
        for (int i = 0; i < page_count; ++i) AddPage(page_at(i), page_captions[i]);
        SetActivePage(page < 0 ? 0 : page);
    }
    QWidget* main_window = get_owner_window();
    setParent(main_window, Qt::Window);
    OnInitDialog();
    if (main_window) move(main_window->geometry().topLeft() + QPoint(75, 75));
    QDialog::show();
    return true;
}

void dlgProjectFeatures::OnInitDialog() {
    delete menu;
    menu = new QMenuBar(this);
    menu->setObjectName(read_only ? "menu_622" : "menu_621");
    QMenu* file = menu->addMenu("File");
    auto add = [this](QMenu* popup, const char* text, command id, void (dlgProjectFeatures::*slot)()) {
        QAction* action = popup->addAction(text);
        action->setObjectName(QString("command_%1").arg(int(id)));
        action->setData(int(id));
        connect(action, &QAction::triggered, this, slot);
    };
    if (!read_only) {
        add(file, "New", new_command, &dlgProjectFeatures::on_new);
        add(file, "Open...", open_command, &dlgProjectFeatures::on_open);
        file->addSeparator();
        add(file, "Save", save_command, &dlgProjectFeatures::on_save);
        add(file, "Save As...", save_as_command, &dlgProjectFeatures::on_save_as);
        file->addSeparator();
    }
    add(file, "Exit", exit_command, &dlgProjectFeatures::on_exit);
    if (!read_only)
        add(menu->addMenu("Tools"), "Check File Names", check_command, &dlgProjectFeatures::on_check_file_names);
    layout()->setMenuBar(menu);
    setWindowTitle("Project Features");
}

int dlgProjectFeatures::UpdateData(int save) {
    vux_dialogs::vux_page* page = GetActivePage();
    if (!page || !page->initialised()) return true;
    return page->UpdateData(save);
}

void dlgProjectFeatures::DestroyWindow() {
    if (project) project->active = false;
    // The page shown stores its controls as it is hidden.
    hide();
    for (int i = page_count - 1; i >= 0; --i)
        if (vux_dialogs::vux_page* page = page_at(i)) RemovePage(page);
    for (vux_dialogs::vux_page* page :
         {static_cast<vux_dialogs::vux_page*>(test_page), static_cast<vux_dialogs::vux_page*>(refe_page),
          static_cast<vux_dialogs::vux_page*>(sens_page), static_cast<vux_dialogs::vux_page*>(T_page),
          static_cast<vux_dialogs::vux_page*>(mesh_page), static_cast<vux_dialogs::vux_page*>(result_page)})
        delete page;
    test_page = nullptr;
    refe_page = nullptr;
    sens_page = nullptr;
    T_page = nullptr;
    mesh_page = nullptr;
    result_page = nullptr;
    project = nullptr;
    read_only = false;
}

void dlgProjectFeatures::closeEvent(QCloseEvent* event) {
    // The sheet stays open only when the page shown holds typed values that
    // cannot be stored and the user chose to stay with them. Closed without
    // them, the project is as it was before this close: a store stops at the
    // value that fails, after the values before it went into the project.
    const vek::vuxData before = project ? *project : vek::vuxData();
    CDuzePropertySheet::closeEvent(event);
    if (project && closed_without_store()) *project = before;
    if (event->isAccepted()) DestroyWindow();
}

// Escape closes the sheet as Exit does: the pages keep what was typed.
void dlgProjectFeatures::reject() { close(); }

std::string dlgProjectFeatures::proposed_name() const {
    return project->str.file.empty() ? std::string("*.vux") : project->str.file;
}

void dlgProjectFeatures::mark_unchanged() { unchanged = *project; }

bool dlgProjectFeatures::changes_may_go() {
    // The page shown keeps its edits in the project, as when the sheet closes.
    if (!UpdateData(1)) return false;
    if (*project == unchanged) return true;
    return vek::message("The project has changes that are not saved.\n\nWould you continue?", true);
}

void dlgProjectFeatures::on_new() {
    if (!changes_may_go()) return;
    clear_vux();
    mark_unchanged();
    UpdateData(0);
}

void dlgProjectFeatures::on_open() {
    if (!changes_may_go()) return;
    std::string name = proposed_name();
    if (!choose_file(true, "Flow Features", "vux", name, "", nullptr)) return;
    // The reader takes every value of the project, its flow units included,
    // from either form of project file.
    vux_dialogs::report_errors(
        [&] {
            if (!read_vux_data(name)) return;
            project->str.dir = get_abs_dir(name);
            mark_unchanged();
        },
        name);
    UpdateData(0);
}

bool dlgProjectFeatures::save_project() {
    const std::string name = project->str.file;
    // The writer's error names the file it could not write and what became
    // of the others.
    if (!report_save(name, [&] {
            write_vux_data(name);
            return true;
        }))
        return false;
    mark_unchanged();
    return true;
}

void dlgProjectFeatures::on_save() {
    if (!UpdateData(1)) return;
    save_project();
    UpdateData(0);
}

void dlgProjectFeatures::on_save_as() {
    if (!UpdateData(1)) return;
    std::string name = proposed_name();
    if (!choose_file(false, "Flow Features", "vux", name, "", nullptr)) return;
    // The project becomes the new file, with its feature files beside it;
    // a save that fails leaves it the file it was, naming what it named.
    if (report_save(name, [&] {
            save_vux_project_as(name);
            return true;
        }))
        mark_unchanged();
    UpdateData(0);
}

void dlgProjectFeatures::on_exit() { close(); }

bool empty_or_exists(const std::string& name) {
    if (name.empty()) return true;
    if (!file_exists(name)) return false;  // logged as absent
    // A folder, or a file the user may not read, cannot be opened as the
    // project's data either.
    std::error_code error;
    if (std::filesystem::is_regular_file(name, error) && ::access(name.c_str(), R_OK) == 0) return true;
    log_text(log_critical, "File " + name + " is not a readable file");
    return false;
}

void dlgProjectFeatures::on_check_file_names() {
    if (!UpdateData(1)) return;
    const vek::vuxStr& s = project->str;
    std::vector<std::string> names{s.file};
    auto camera = [&](const vek::cameraFiles& f, const vek::cameraFeatures& features) {
        for (const std::string* n : {&f.camera_file, &f.wind_off_dark_file, &f.wind_on_dark_file, &f.wind_off_file,
                                     &f.wind_on_file, &f.wind_off_mark_file, &f.wind_on_mark_file})
            names.push_back(*n);
        names.push_back(features.flat_file);
    };
    camera(s.refe, project->refe_cam);
    camera(s.sens, project->sens_cam);
    names.push_back(s.paint_file);
    camera(s.T, project->T_cam);
    names.push_back(s.T_paint_file);
    for (const std::string* n :
         {&s.mesh_file, &s.mesh_mark_file, &s.image_mark_file, &s.field_3d_file, &s.Irefe_Isens_file, &s.Pressure_file,
          &s.P_Pstat_file, &s.Cp_file, &s.Irefe_Isens_mark_file, &s.Pressure_mark_file, &s.P_Pstat_mark_file,
          &s.Cp_mark_file})
        names.push_back(*n);
    bool ok = true;
    for (const std::string& name : names)
        if (!empty_or_exists(name.empty() ? name : vek::vux_full_name(s, name))) ok = false;
    if (ok) vek::message("All Files are OK");
}

namespace {

// A host calls the functions below directly, outside any event loop, so an
// exception leaving one would end the host: a failure is shown with what
// names it, and the function gives its failed result.
template <class Step>
bool guarded(const std::string& what, Step step) {
    try {
        return step();
    } catch (const vek::GenericError& e) {
        vek::message(what + e.msg);
    } catch (const std::exception& e) {
        vek::message(what + e.what());
    }
    return false;
}

bool show_sheet(int page, bool single_page, bool read_only) {
    // One sheet for the process; a host's application object outlives it
    // only as a window the toolkit tears down.
    static QPointer<dlgProjectFeatures> sheet;
    if (!sheet) sheet = new dlgProjectFeatures;
    return sheet->show(get_vux_data(), page, single_page, read_only);
}

// Asks before an open project is replaced; true when there is none or the
// user agreed (the project is then closed).
bool previous_data_removed() {
    if (empty_vux()) return true;
    if (!vek::message("All previous data will be removed.\n\nWould you continue?", true)) return false;
    clear_vux();
    return true;
}

bool open_project(int page) {
    if (active_vux()) return false;
    set_vux_dir();
    std::string name = get_vux().dir + "*.vux";
    if (!choose_format_file(true, {"VEK 2.52 VUX file", "VEK 3.1  XML file"}, {"vux", "xml"}, name, "VEK Project",
                            nullptr))
        return false;
    if (!previous_data_removed()) return false;
    // The reader has told the user why a file could not be read.
    if (!read_vux_data(name)) return false;
    if (page != -1) {
        if (!show_sheet(page, false, false)) {
            clear_vux();
            return false;
        }
        write_vux_dir();
    }
    return true;
}

// The lines in their order, each once (a project may name one file twice).
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        if (std::find(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i), lines[i]) ==
            lines.begin() + static_cast<std::ptrdiff_t>(i))
            text += (text.empty() ? "" : "\n") + lines[i];
    return text;
}

}  // namespace

// A host that calls these from a thread of its own is refused, as for a
// second sheet: the sheet, its dialogs and its file choosers are windows,
// which only the GUI thread can make. Nothing of the project changes.
bool vux_property_sheet(int page, bool single_page, bool read_only) {
    if (!widgets_allowed_here("The project sheet")) return false;
    return guarded("Can't show the project: ", [&] { return show_sheet(page, single_page, read_only); });
}

bool api_edit_vux_project(int page, bool single_page, bool read_only) {
    return vux_property_sheet(page, single_page, read_only);
}

void api_view_vux_project() { vux_property_sheet(-1, false, true); }

// While a sheet edits the project, replacing the project under it would
// leave the sheet's pages showing one project and storing into another.
bool api_new_vux_project(int page) {
    if (!widgets_allowed_here("A new project in the project sheet")) return false;
    return guarded("Can't begin a new project: ", [&] {
        if (active_vux()) return false;
        if (!previous_data_removed()) return false;
        set_vux_dir();
        vek::vuxStr& str = get_vux();
        str.file = str.dir + "untitled.vux";
        str.version = "2.51";
        if (!show_sheet(page, false, false)) return false;
        write_vux_dir();
        return true;
    });
}

bool api_open_vux_project(int page) {
    if (!widgets_allowed_here("Opening a project")) return false;
    return guarded("Can't open the project: ", [&] { return open_project(page); });
}

void api_open_vux_data(vek::imagesList& images, vek::field_data<double>& field) {
    if (!widgets_allowed_here("Opening a project with its data")) return;
    guarded("Can't read the project's data: ", [&] {
        if (!open_project(-1)) return false;
        // The host's data now belong to this project, whatever is read.
        make_available_vux_project(false);
        const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if (gui) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        struct restore {
            bool gui;
            ~restore() {
                if (gui) QApplication::restoreOverrideCursor();
            }
        } restore_cursor{gui};
        images.clear();
        field.clear();
        // A name that is no file costs that file only: the rest of the
        // project is read, and the user learns which were left out.
        std::vector<std::string> skipped;
        read_vux_images(images, false, skipped);
        read_vux_field(field, false, skipped);
        if (!skipped.empty()) vek::message(joined(skipped), false);
        return true;
    });
}
