/*
 * Builds the field viewer window: two action groups, tool bars and menus chosen by the
 * constructor's bit masks, and a central box with the field view beside the function bar. Every
 * action goes through add_action, which registers it on the window as well as on any bar and menu
 * that exists. The view's signals drive the status-bar probe text, the vector toggle's state and
 * the " *" mark in the title. set_image hands the image to both the bar and the view. Closing
 * first asks about unsaved markers, then resets the view and emits finished. Showing the window
 * fits it onto a screen.
 */
#include "VekFieldViewer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include "Image_wgt.h"
#include "VekFunctionBar.h"
#include "dlgFile.h"
#include "embedded_images.h"
#include "image.h"
#include "messages.h"
#include "save_question.h"
#include "vek_errors.h"
#include "vek_path.h"

#include <algorithm>

namespace {

// Texts that arrive as const char*, such as those of the marker table, are translated at the point
// of use in the viewer's context, so the tables can hold untranslated literals.
QString tr_viewer(const char* text) { return QCoreApplication::translate("VekFieldViewer", text); }

// printf-style text in the C locale's number form, whatever the user's locale:
// the toolkit's formatting, unlike the C library's, ignores LC_NUMERIC.
template <class... Args>
QString format(const char* pattern, Args... args) {
    return QString::asprintf(pattern, args...);
}

}  // namespace

VekFieldViewer::VekFieldViewer(QWidget* parent, const char* name, int tool_groups, int containers,
                               Qt::WindowFlags flags)
    : QMainWindow(parent, flags) {
    if (name) setObjectName(QString::fromUtf8(name));
    setWindowIcon(QIcon(embedded_pixmap("Quorvel.png")));
    setMinimumSize(600, 400);
    // Mode actions are added to this exclusive group, so checking one mouse mode unchecks the
    // previous one.
    modes = new QActionGroup(this);
    modes->setObjectName("Viewer Modes");
    modes->setExclusive(true);
    // Not exclusive; grid_present enables or disables the whole group at once.
    grid = new QActionGroup(this);
    grid->setObjectName("Grid options");
    grid->setExclusive(false);
    statusBar()->showMessage("Wait...");

    // A tool bar or menu is created only when both its tool-group bit and its container bit are
    // set; all others stay null, which add_action and add_separator accept. For example, the
    // defaults (image_tools | marker_tools, tool_bars) give two tool bars and no menus.
    if (containers & tool_bars) {
        if (tool_groups & file_tools) {
            file_bar = addToolBar(tr_viewer("File Operations"));
            file_bar->setObjectName("file tools");
        }
        if (tool_groups & image_tools) {
            image_bar = addToolBar(tr_viewer("Image Operations"));
            image_bar->setObjectName("image operations");
        }
        if (tool_groups & marker_tools) {
            marker_bar = addToolBar(tr_viewer("Marker Operations"));
            marker_bar->setObjectName("marker tools");
        }
    }
    if (containers & menus) {
        if (tool_groups & file_tools) file_menu = menuBar()->addMenu(tr_viewer("&File"));
        if (tool_groups & image_tools) image_menu = menuBar()->addMenu(tr_viewer("&Image"));
        if (tool_groups & marker_tools) marker_menu = menuBar()->addMenu(tr_viewer("&Marker"));
    }

    QWidget* box = new QWidget(this);
    QHBoxLayout* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new VekFieldView(box, tr_viewer("Field View").toUtf8().constData());
    view_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bar = new VekFunctionBar(box, "Function Bar");
    bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(view_);
    layout->addWidget(bar);
    setCentralWidget(box);
    // Probe signals fill or clear the status bar; updated refreshes both the colour bar and the
    // vector toggle; modifiedChanged keeps the title's " *" current.
    connect(view_, &VekFieldView::probe, this, &VekFieldViewer::show_probe);
    connect(view_, &VekFieldView::probe_cleared, statusBar(), &QStatusBar::clearMessage);
    connect(view_, &VekFieldView::updated, bar, &VekFunctionBar::refresh);
    connect(view_, &VekFieldView::updated, this, &VekFieldViewer::refresh);
    connect(view_, &VekFieldView::grid_present, this, &VekFieldViewer::grid_present);
    connect(view_, &VekFieldView::modifiedChanged, this, &VekFieldViewer::setModifiedChanged);

    if (tool_groups & file_tools) {
        connect(add_action(this, "&Open...", "fileopen.png", QKeySequence("Ctrl+C"), nullptr, file_bar, file_menu),
                &QAction::triggered, this, &VekFieldViewer::open);
        connect(add_action(this, "&Save", "filesave.png", QKeySequence("Ctrl+S"), nullptr, file_bar, file_menu),
                &QAction::triggered, this, &VekFieldViewer::save);
        connect(add_action(this, "&Save as...", "filesaveas.png", QKeySequence("Ctrl+Shift+S"), nullptr, file_bar,
                           file_menu),
                &QAction::triggered, this, &VekFieldViewer::saveAs);
    }
    VekFieldView* v = view_;
    if (tool_groups & image_tools) {
        QToolBar* b = image_bar;
        QMenu* m = image_menu;
        // Probe is a mouse mode in the exclusive group, and Escape returns to it.
        probe_action = add_action(modes, "&Probe", "probe.png", QKeySequence(Qt::Key_Escape), "Probe Function", b, m);
        connect(probe_action, &QAction::triggered, v, &VekFieldView::probe_mode);
        connect(
            add_action(this, "&Fashion", "thumbnail.png", QKeySequence("Ctrl+F"), "Set Image Limits and colors", b, m),
            &QAction::triggered, v, &VekFieldView::fashion);
        connect(add_action(modes, "Zoom &In", "viewmag+.png", QKeySequence("Ctrl++"), "Zoom In", b, m),
                &QAction::triggered, v, &VekFieldView::zoom_in_mode);
        connect(add_action(modes, "Zoom &Out", "viewmag-.png", QKeySequence("Ctrl+-"), "Zoom Out", b, m),
                &QAction::triggered, v, &VekFieldView::zoom_out_mode);
        connect(add_action(this, "Zoom 1:1", "viewmag1.png", QKeySequence("Ctrl+0"), "Zoom 1:1", b, m),
                &QAction::triggered, v, &VekFieldView::zoom_one_to_one);
        connect(add_action(modes, "Graph", "graph.png", QKeySequence("Ctrl+G"),
                           "Show Intensity variations along a line", b, m),
                &QAction::triggered, v, &VekFieldView::show_graph_mode);
        add_separator(b, m);
        connect(add_action(this, "Export field", "filesaveas.png", QKeySequence("Ctrl+E"),
                           "Export Image for presentation into PNG file", b, m),
                &QAction::triggered, this, &VekFieldViewer::image_export);
        add_separator(b, m);
        // This toggle stays outside the mode group, and it uses toggled rather than triggered, so
        // programmatic setChecked calls also reach the view, apart from the one in refresh, which
        // blocks signals.
        vector_action = add_action(this, "Enable Vector display", "draw_vectors.png", QKeySequence("Ctrl+V"),
                                   "Enable/Disable vector grid drawing", b, m);
        vector_action->setCheckable(true);
        connect(vector_action, &QAction::toggled, v, &VekFieldView::vector_draw_enable);
    }
    // The marker actions, in the order of the tool bar; "group" actions are
    // mouse modes.
    struct marker_action {
        bool group;
        const char* text;
        const char* icon;
        const char* key;
        const char* help;
        void (VekFieldView::*slot)();
        bool separator_after;
    };
    static const marker_action marker_actions[] = {
        {true, "Add Marker", "marker_add.png", "Ctrl+A", "Add new marker", &VekFieldView::marker_add_mode, false},
        {true, "Move Marker", "marker_move.png", "Ctrl+M", "Move marker", &VekFieldView::marker_move_mode, false},
        {true, "Revise Marker", "marker_revise.png", "Ctrl+R", "Revise marker", &VekFieldView::marker_revise_mode,
         false},
        {true, "Toggle Marker", "marker_toggle.png", "Ctrl+T", "Switch marker on/off",
         &VekFieldView::marker_toggle_mode, false},
        {true, "Edit Marker(s)", "marker_edit.png", "Ctrl+Shift+E", "Edit parameters of the marker",
         &VekFieldView::marker_edit_mode, true},
        {true, "Delete Marker", "marker_del.png", "Ctrl+D", "Delete marker", &VekFieldView::marker_del_mode, true},
        {false, "Revise All Markers", "marker_revise_all.png", "Ctrl+Shift+A", "Revise all active markers",
         &VekFieldView::revise_all_markers, false},
        {false, "Load Markers", "marker_open.png", "Ctrl+O", "Load markers from a file", &VekFieldView::load_markers,
         false},
        {false, "Save Markers", "marker_save.png", nullptr, "Save markers into a file", &VekFieldView::save_markers,
         false},
        {false, "Clear All Markers", "marker_close.png", "", "Clear All Markers", &VekFieldView::clear_markers, true},
        {false, "Options", "configure.png", "", "Set Marker type and size", &VekFieldView::abjust_markers_options,
         false},
    };
    // A key belongs to one action of the window, or the toolkit fires none of
    // them. The plain keys go to the actions that can be taken back (a mode)
    // or that are the window's own; the others of each pair take Shift.
    // Ctrl+S saves what the file group saves; without that group it saves the
    // markers. With it, Ctrl+Shift+S stays "Save as..." and the markers are
    // saved with Ctrl+Alt+S.
    const char* save_markers_key = (tool_groups & file_tools) ? "Ctrl+Alt+S" : "Ctrl+S";
    // Entries marked as group are parented to the modes group, which makes them checkable and
    // exclusive; the rest belong to the window. These actions are created whatever the tool_groups
    // bits are, so without marker_tools the bar and menu are null and the actions exist only as
    // window shortcuts.
    for (const marker_action& a : marker_actions) {
        QObject* parent = a.group ? static_cast<QObject*>(modes) : this;
        // Only the "Save Markers" entry has a null key, so it alone takes the key chosen above.
        const char* key = a.key ? a.key : save_markers_key;
        connect(add_action(parent, a.text, a.icon, QKeySequence(key), a.help, marker_bar, marker_menu),
                &QAction::triggered, v, a.slot);
        if (a.separator_after) add_separator(marker_bar, marker_menu);
    }

    statusBar()->showMessage("Ready!", 1000);
}

QAction* VekFieldViewer::add_action(QObject* parent, const char* text, const char* icon, const QKeySequence& key,
                                    const char* help, QToolBar* bar_, QMenu* menu) {
    QAction* action = new QAction(QIcon(embedded_pixmap(icon)), tr_viewer(text), parent);
    action->setObjectName(QString::fromLatin1(text));
    action->setShortcut(key);
    // Shortcuts work while the window is active, through its tool bars or not.
    action->setShortcutContext(Qt::WindowShortcut);
    // The tip names the key, so that the user finds it from the tool bar.
    QString tip = tr_viewer(text).remove(QRegularExpression("&(?!&)"));
    if (!key.isEmpty()) tip += " (" + key.toString(QKeySequence::NativeText) + ")";
    action->setToolTip(tip);
    if (help) action->setWhatsThis(tr_viewer(help));
    // Parenting to an action group is what turns an action into a mode: it becomes checkable and
    // joins that group.
    if (QActionGroup* group = qobject_cast<QActionGroup*>(parent)) {
        action->setCheckable(true);
        group->addAction(action);
    }
    // Registering the action on the window lets its shortcut fire even when neither a bar nor a
    // menu was created for it.
    addAction(action);
    if (bar_) bar_->addAction(action);
    if (menu) menu->addAction(action);
    return action;
}

void VekFieldViewer::add_separator(QToolBar* bar_, QMenu* menu) {
    if (bar_) bar_->addSeparator();
    if (menu) menu->addSeparator();
}

// ---------------------------------------------------------------------------

void VekFieldViewer::set_image(vek::image* image_, const char* caption) {
    // The function bar receives the view's own mapping, so the colour bar and the image share the
    // same value-to-colour scale. A null or empty caption leaves the title unchanged.
    image = image_;
    bar->set_data(image, &view_->mapping);
    view_->set_image(image);
    if (caption && *caption) setWindowTitle(QString::fromLocal8Bit(caption));
    // setChecked emits toggled, not triggered, so this only marks Probe as the current mode and
    // does not call probe_mode.
    if (probe_action) probe_action->setChecked(true);
    refresh();
}

void VekFieldViewer::set_roi(bool show, int x1, int y1, int x2, int y2) {
    // The corners are written straight into the view's fields; nothing here orders or checks them.
    view_->x1 = x1;
    view_->y1 = y1;
    view_->x2 = x2;
    view_->y2 = y2;
    view_->updateContents();
    view_->show_roi = show;
}

int VekFieldViewer::roi_x1() const { return view_->x1; }
int VekFieldViewer::roi_y1() const { return view_->y1; }
int VekFieldViewer::roi_x2() const { return view_->x2; }
int VekFieldViewer::roi_y2() const { return view_->y2; }

void VekFieldViewer::enable_markers(bool on) {
    if (marker_bar) marker_bar->setEnabled(on);
}

bool VekFieldViewer::maybe_save_markers() {
    // With nothing modified, the caller goes on and no question is asked. The first callback
    // counts as success only if saving cleared the modified flag; the second discards the changes
    // by clearing that flag.
    if (!view_->modified) return true;
    return ask_save_changes(
        this, tr_viewer("Save Markers"), tr_viewer("Save changes?"),
        [this] {
            view_->save_markers();
            // A failed or cancelled save keeps the markers where they are.
            return !view_->modified;
        },
        [this] { view_->set_modified(false); });
}

void VekFieldViewer::show_probe(int x, int y, float v, bool bkgr, bool roi, bool vec, float u_vec, float v_vec) {
    QString text;
    // Three cases: background; inside the region, with the field's name (empty when there is no
    // image or no field) and the value; otherwise "ROI excluded". Vector components are appended
    // in any of the three.
    if (bkgr) {
        text = format("x=%d y=%d, Background", x, y);
    } else if (roi) {
        const std::string name = image && image->has_field() ? image->get_field()->get_name() : std::string();
        text = format("x=%d y=%d, %s=%f ", x, y, name.c_str(), static_cast<double>(v));
    } else {
        text = format("x=%d y=%d, ROI excluded", x, y);
    }
    if (vec) text += format("; vectors: U=%f, V=%f", static_cast<double>(u_vec), static_cast<double>(v_vec));
    statusBar()->showMessage(text);
}

void VekFieldViewer::image_export() {
    dlgFile dialog(dlgFile::save_as, this);
    dialog.clear_formats();
    dialog.add_format("PNG graphics file", "png");
    dialog.add_format("Techplot", "dat");
    dialog.set_default_extension("png");
    std::string file;
    // A cancelled dialog or an empty name exports nothing.
    if (!dialog.run(file) || file.empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The extension is compared in lower case, so "out.DAT" also goes to Tecplot; every other
        // extension is written as PNG, with the function bar passed along.
        if (to_lower(get_extension(file)) == "dat")
            view_->export_tecplot(file);
        else
            view_->export_png(QString::fromStdString(file), bar);
    } catch (const vek::GenericError& e) {
        // The export is the user's request: its failure is told, not thrown
        // out of the event loop.
        QApplication::restoreOverrideCursor();
        vek::message("Can't export the field into " + file + ": " + e.msg);
        return;
    }
    QApplication::restoreOverrideCursor();
}

void VekFieldViewer::grid_present(bool present) { grid->setEnabled(present); }

void VekFieldViewer::refresh() {
    // Without image tools there is no vector action to keep in step.
    if (!vector_action) return;
    const bool has_grid = view_->get_vector_grid() != nullptr;
    // Blocking signals stops this sync from firing toggled back into vector_draw_enable. The
    // action is enabled only when the view has a vector grid, and checked only when there is a
    // grid and the display is shown.
    const QSignalBlocker block(vector_action);
    vector_action->setChecked(view_->display.shown && has_grid);
    vector_action->setEnabled(has_grid);
}

void VekFieldViewer::open() {
    // Through the program's file dialogs, so that it starts where they do.
    file_dialog_request request;
    request.dialog = file_dialog_request::kind::open;
    request.flags = file_dialog_flags::path_must_exist | file_dialog_flags::file_must_exist;
    request.title = "Choose a file to open";
    request.filter = "VEK Projects|*.vux;*.xml|All files|*.*||";
    request.owner = this;
    std::vector<std::string> chosen;
    // Only the first chosen file is used; the window emits openSignal and leaves the opening to
    // whatever receives it.
    if (run_file_dialog(request, chosen) && !chosen.empty()) emit openSignal(QString::fromStdString(chosen.front()));
}

void VekFieldViewer::save() {}
void VekFieldViewer::saveAs() {}

// Adds or removes a trailing " *" only when it disagrees with the flag: "Field" becomes "Field *",
// and chop(2) turns it back. modifiedChanged is emitted on every call, changed or not.
void VekFieldViewer::setModifiedChanged(bool modified) {
    QString caption = windowTitle();
    const bool marked = caption.endsWith(" *");
    if (modified && !marked) {
        setWindowTitle(caption + " *");
    } else if (!modified && marked) {
        caption.chop(2);
        setWindowTitle(caption);
    }
    emit modifiedChanged(this);
}

void VekFieldViewer::setVisible(bool visible) {
    // Computed before the base call, because isVisible() is already true after it.
    const bool showing = visible && !isVisible();
    if (showing) {
        // WA_Resized and WA_Moved are set once the window has been sized or moved explicitly, so a
        // size or place given by the caller or the user is kept.
        if (!testAttribute(Qt::WA_Resized)) adjustSize();
        if (!testAttribute(Qt::WA_Moved)) {
            // Centred over the parent's window, or over the screen.
            const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
            const QRect area = over ? over->frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
            const QRect frame = frameGeometry();
            move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
        }
        fit_on_screen();
    }
    QMainWindow::setVisible(visible);
    // The window manager's frame is known only once the window is shown.
    if (showing) fit_on_screen();
    // The keys of the view (+, - and 1 zoom) work as soon as the window
    // opens, not only after a click into the image.
    if (showing) view_->setFocus(Qt::ActiveWindowFocusReason);
}

void VekFieldViewer::fit_on_screen() {
    const QRect frame = frameGeometry();
    // The screen is the one under the frame's centre, otherwise the parent window's screen,
    // otherwise the primary screen; with none at all the window is left as it is.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen && parentWidget()) screen = parentWidget()->window()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect inner = geometry();
    // The frame's extra width and height; the client area must leave room for them inside the
    // available area.
    const int frame_w = frame.width() - inner.width();
    const int frame_h = frame.height() - inner.height();
    // The client size is shrunk to fit but never below the minimum size, for example an inner
    // width of 1000 with an area of 900 and a frame of 10 gives min(1000, 890) = 890, and max(890,
    // 600) = 890.
    const int w = std::max(std::min(inner.width(), area.width() - frame_w), minimumWidth());
    const int h = std::max(std::min(inner.height(), area.height() - frame_h), minimumHeight());
    // The frame's top-left, moved no further than needed to bring the whole
    // frame inside; a screen smaller than the window gets its top-left corner.
    auto place = [](int at, int size, int first, int length) {
        // Example: area left 0, width 1920, frame left 1800, frame width 400: min(1800, 1520) =
        // 1520, then max(0, 1520) = 1520. With an area width of 300 this gives min(1800, -100) =
        // -100, then max(0, -100) = 0.
        return std::max(first, std::min(at, first + length - size));
    };
    const int x = place(frame.left(), w + frame_w, area.left(), area.width());
    const int y = place(frame.top(), h + frame_h, area.top(), area.height());
    // A window that already fits is neither resized nor moved.
    if (w != inner.width() || h != inner.height()) resize(w, h);
    if (x != frame.left() || y != frame.top()) move(x, y);
}

void VekFieldViewer::closeEvent(QCloseEvent* event) {
    // When the user cancels the question or the save fails, the close is ignored and the window
    // stays open.
    if (!maybe_save_markers()) {
        event->ignore();
        return;
    }
    // The view is reset before the base handler closes the window, and finished is emitted last.
    view_->reset();
    QMainWindow::closeEvent(event);
    emit finished();
}
