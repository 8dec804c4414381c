#include "QLumeter.h"
#include "number_edit.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

#include "QBusyBox.h"
#include "QVekLiteAbout.h"
#include "QVekPaint.h"
#include "VekFieldViewer.h"
#include "calibration_graph.h"
#include "calibration_operation.h"
#include "data_set.h"
#include "dlgFile.h"
#include "embedded_images.h"
#include "image_files.h"
#include "images_list.h"
#include "load_images.h"
#include "messages.h"
#include "paint_file.h"
#include "paint_units.h"
#include "save_question.h"
#include "vekDataTypes.h"
#include "vek_errors.h"
#include "vek_graph.h"
#include "vek_path.h"
#include "vux_gabbro.h"

namespace {

// The guide is HTML, which every desktop can show; the Windows help form has
// no viewer here.
constexpr const char* help_file = "HELPLUMETER.html";
constexpr int min_width = 610;
constexpr int min_height = 636;
constexpr int item_margin = 4;
// Columns whose texts are numbers: P, T and the two factors.
constexpr int numeric_columns[] = {0, 1, 3, 5};

// Rows of the list with a margin around their texts.
class MarginDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * item_margin, 2 * item_margin);
    }
};

// The folder of a file as an absolute name ending with "/".
std::string absolute_dir(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(to_backslashes(file)), ec).parent_path();
    if (ec) return get_abs_dir(file);
    std::string text = folder.lexically_normal().string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// The absolute name of a file, without "." and ".." components.
std::string full_name(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = fs::absolute(fs::path(to_backslashes(file)), ec);
    if (ec) return file;
    return path.lexically_normal().string();
}

// A file name of the paint features, written relative to from_dir, rewritten
// so that it names the same file from the folder of new_file: relative where
// a relative name exists, else the full name. Empty names stay empty.
std::string rebased_name(const std::string& name, const std::string& from_dir, const std::string& new_file) {
    if (name.empty()) return name;
    return get_relative_path(full_name(resolve_calibration_file(from_dir, name)), full_name(new_file));
}

// The settings of the computation that no calibration file holds.
// The CSV dump's file name is not among them: it names an output of the
// calibration it was set for, and another calibration's Calculate would
// overwrite it.
constexpr const char* kept_settings[] = {"roi_x1", "roi_y1", "roi_x2", "roi_y2", "i_order", "t_order"};

// The node of a newly opened calibration: its paint features, and of what the
// node held before only the settings above; a region of interest that does not
// lie within the images (width x height) becomes the whole image.
void reset_paint_node(vek::simpleNamedDataSet& node, const vek::paintFeatures& paint, int width, int height) {
    vek::simpleNamedDataSet before;
    before.copy_from(node);
    node.clear();
    for (const char* key : kept_settings) {
        if (!before.has_key(key)) continue;
        const vek::_entryBase* entry = before.value(key).entry();
        if (entry) node.value(key).assign(*entry);
    }
    vek::write(node, paint);

    const char* const roi_keys[] = {"roi_x1", "roi_y1", "roi_x2", "roi_y2"};
    if (std::none_of(std::begin(roi_keys), std::end(roi_keys), [&](const char* k) { return node.has_key(k); }))
        return;
    int roi[4] = {0, 0, 0, 0};
    bool fits = width > 0 && height > 0;
    for (int i = 0; i < 4 && fits; ++i) fits = vek::get_if_held(node, roi_keys[i], roi[i]);
    if (fits && roi[0] >= 0 && roi[1] >= 0 && roi[0] < roi[2] && roi[1] < roi[3] && roi[2] <= width &&
        roi[3] <= height)
        return;
    const int whole[4] = {0, 0, std::max(width, 0), std::max(height, 0)};
    for (int i = 0; i < 4; ++i) vek::set_entry(node, roi_keys[i], whole[i]);
}

// Extensions name a file's form in either case ("CAL.CLB" is a project file).
bool has_extension(const std::string& file, const char* extension) {
    return equal_no_case(get_extension(file), extension);
}

// The last component of a file name.
std::string file_component(const std::string& file) {
    const std::string name = to_backslashes(file);
    return name.substr(name.find_last_of('/') + 1);
}

// text: the tool-bar text; menu_text: the text in menus.
void set_texts(QAction* action, const QString& text, const QString& menu_text) {
    action->setText(menu_text);
    action->setIconText(text);
}

QAction* new_action(QObject* owner, const char* name, const char* icon) {
    auto* action = new QAction(owner);
    action->setObjectName(QString::fromLatin1(name));
    if (icon) action->setIcon(QIcon(embedded_pixmap(QString::fromLatin1(icon))));
    return action;
}

}  // namespace

// ---------------------------------------------------------------------------
// List rows

CalibrationListItem::CalibrationListItem(QTreeWidget* list, const QString& p, const QString& t,
                                         const QString& i_sens, const QString& l_sens, const QString& i_ref,
                                         const QString& l_ref, int entry_)
    : QTreeWidgetItem(list, QStringList{p, t, i_sens, l_sens, i_ref, l_ref}, item_type), entry(entry_) {
    for (int c : numeric_columns) setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

CalibrationListItem::CalibrationListItem(QTreeWidget* list, const QString& p, const QString& t,
                                         const QString& i_sens, const QString& l_sens, int entry_)
    : QTreeWidgetItem(list, QStringList{p, t, i_sens, l_sens}, item_type), entry(entry_) {
    for (int c : numeric_columns) setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------
// Window

QLumeter::QLumeter(QWidget* parent, const char* name, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    statusBar();
    setObjectName(QString::fromUtf8(name ? name : "QLumeter"));
    setWindowIcon(QIcon(embedded_pixmap(QStringLiteral("Lumeter.png"))));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("qt_central_widget"));
    setCentralWidget(central);
    QLumeterLayout = new QGridLayout(central);
    QLumeterLayout->setObjectName(QStringLiteral("QLumeterLayout"));
    QLumeterLayout->setContentsMargins(3, 3, 3, 3);
    QLumeterLayout->setSpacing(3);

    _cal_list = new QTreeWidget(central);
    _cal_list->setObjectName(QStringLiteral("_cal_list"));
    _cal_list->setContentsMargins(0, 0, 0, 0);
    _cal_list->setSelectionMode(QAbstractItemView::SingleSelection);
    _cal_list->setAllColumnsShowFocus(true);
    _cal_list->setItemDelegate(new MarginDelegate(_cal_list));
    _cal_list->setRootIsDecorated(false);
    _cal_list->header()->setStretchLastSection(false);
    QLumeterLayout->addWidget(_cal_list, 0, 0);

    fileOpenAction = new_action(this, "fileOpenAction", "fileopen.png");
    fileOpenAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    fileSaveAction = new_action(this, "fileSaveAction", "filesave.png");
    fileSaveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    fileSaveAsAction = new_action(this, "fileSaveAsAction", "filesaveas.png");
    fileExitAction = new_action(this, "fileExitAction", "exit.png");
    calibrationCalculateAction = new_action(this, "calibrationCalculateAction", "button_ok.png");
    helpAboutAction = new_action(this, "helpAboutAction", "info.png");
    calibrationView_ResultsAction = new_action(this, "calibrationView_ResultsAction", nullptr);
    view_Sensitive_ChannelAction = new_action(this, "view_Sensitive_ChannelAction", "openterm.png");
    view_Reference_ChannelAction = new_action(this, "view_Reference_ChannelAction", "openterm2.png");
    view_Sensitive_BackgroundAction = new_action(this, "view_Sensitive_BackgroundAction", nullptr);
    view_Reference_BackgroundAction = new_action(this, "view_Reference_BackgroundAction", nullptr);
    helpHelpAction = new_action(this, "helpHelpAction", "help.png");
    fileOpen_Reference_DarkAction = new_action(this, "fileOpen_Reference_DarkAction", "fileopendark.png");
    fileOpen_Sensitive_DarkAction = new_action(this, "fileOpen_Sensitive_DarkAction", "fileopendark.png");
    graphShowAction = new_action(this, "graphShowAction", nullptr);
    viewShow_GraphAction = new_action(this, "viewShow_GraphAction", nullptr);

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    addToolBar(Qt::TopToolBarArea, toolBar);
    toolBar->addAction(fileOpenAction);
    toolBar->addAction(fileSaveAction);
    toolBar->addSeparator();
    toolBar->addAction(view_Sensitive_ChannelAction);
    toolBar->addAction(view_Reference_ChannelAction);

    MenuBar = menuBar();
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    fileMenu = MenuBar->addMenu(QString());
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    fileMenu->addAction(fileOpenAction);
    fileMenu->addSeparator();
    fileMenu->addAction(fileSaveAction);
    fileMenu->addAction(fileSaveAsAction);
    fileMenu->addSeparator();
    fileMenu->addAction(fileOpen_Sensitive_DarkAction);
    fileMenu->addAction(fileOpen_Reference_DarkAction);
    fileMenu->addSeparator();
    fileMenu->addAction(fileExitAction);
    calibrationMenu = MenuBar->addMenu(QString());
    calibrationMenu->setObjectName(QStringLiteral("calibrationMenu"));
    calibrationMenu->addAction(calibrationCalculateAction);
    calibrationMenu->addAction(calibrationView_ResultsAction);
    viewMenu = MenuBar->addMenu(QString());
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    viewMenu->addAction(view_Sensitive_ChannelAction);
    viewMenu->addAction(view_Reference_ChannelAction);
    viewMenu->addSeparator();
    viewMenu->addAction(view_Sensitive_BackgroundAction);
    viewMenu->addAction(view_Reference_BackgroundAction);
    viewMenu->addAction(viewShow_GraphAction);
    MenuBar->addSeparator();
    helpMenu = MenuBar->addMenu(QString());
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    helpMenu->addAction(helpHelpAction);
    helpMenu->addSeparator();
    helpMenu->addAction(helpAboutAction);

    languageChange();
    resize(minimumSizeHint().expandedTo(QSize(min_width, min_height)));

    // Slots are virtual: a window derived from this one gets its own.
    using slot = void (QLumeter::*)();
    const std::pair<QAction*, slot> action_slots[] = {
        {fileOpenAction, &QLumeter::fileOpen},
        {fileSaveAction, &QLumeter::fileSave},
        {fileSaveAsAction, &QLumeter::fileSaveAs},
        {fileExitAction, &QLumeter::fileExit},
        {calibrationCalculateAction, &QLumeter::calibrationCalculateAction_activated},
        {helpAboutAction, &QLumeter::helpAboutAction_activated},
        {calibrationView_ResultsAction, &QLumeter::calibrationView_ResultsAction_activated},
        {view_Sensitive_ChannelAction, &QLumeter::view_Sensitive_ChannelAction_activated},
        {view_Reference_ChannelAction, &QLumeter::view_Reference_ChannelAction_activated},
        {view_Sensitive_BackgroundAction, &QLumeter::view_Sensitive_BackgroundAction_activated},
        {view_Reference_BackgroundAction, &QLumeter::view_Reference_BackgroundAction_activated},
        {helpHelpAction, &QLumeter::helpHelpAction_activated},
        {fileOpen_Reference_DarkAction, &QLumeter::fileOpen_Reference_DarkAction_activated},
        {fileOpen_Sensitive_DarkAction, &QLumeter::fileOpen_Sensitive_DarkAction_activated},
        {graphShowAction, &QLumeter::graphShowAction_activated},
        {viewShow_GraphAction, &QLumeter::graphShowAction_activated},
    };
    for (const auto& [action, member] : action_slots) {
        const slot call = member;
        connect(action, &QAction::triggered, this, [this, call] { (this->*call)(); });
    }
    connect(_cal_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { _cal_list_currentChanged(current); });
    init();
}

QLumeter::~QLumeter() {
    delete viewer;
    viewer = nullptr;
    delete busy_box;
    busy_box = nullptr;
}

void QLumeter::init() {
    _cal_list->setHeaderLabels(
        {tr("P"), tr("T"), tr("I Sens"), tr("L Sens"), tr("I Ref"), tr("L Ref")});
    for (int c : numeric_columns) _cal_list->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    busy_box = nullptr;
    helpHelpAction->setShortcut(QKeySequence(Qt::Key_F1));
    calculated = false;
    refresh_list();
}

void QLumeter::languageChange() {
    set_caption();
    set_texts(fileOpenAction, tr("&Open Calibration..."), tr("&Open Calibration..."));
    set_texts(fileSaveAction, tr("Save"), tr("&Save"));
    set_texts(fileSaveAsAction, tr("Save As"), tr("Save &As..."));
    set_texts(fileExitAction, tr("Exit"), tr("E&xit"));
    set_texts(calibrationCalculateAction, tr("C&alculate"), tr("C&alculate"));
    set_texts(helpAboutAction, tr("&About"), tr("&About"));
    set_texts(calibrationView_ResultsAction, tr("&View Results"), tr("&View Results"));
    set_texts(view_Sensitive_ChannelAction, tr("&Sensitive Channel"), tr("&Sensitive Channel"));
    view_Sensitive_ChannelAction->setToolTip(tr("Sensitive Channel"));
    set_texts(view_Reference_ChannelAction, tr("&Reference Channel"), tr("&Reference Channel"));
    view_Reference_ChannelAction->setToolTip(tr("Reference Channel"));
    set_texts(view_Sensitive_BackgroundAction, tr("Sensitive &Background"), tr("Sensitive &Background"));
    set_texts(view_Reference_BackgroundAction, tr("Reference B&ackground"), tr("Reference B&ackground"));
    set_texts(helpHelpAction, tr("&Contents"), tr("&Contents"));
    helpHelpAction->setToolTip(tr("Display Help Contents"));
    set_texts(fileOpen_Reference_DarkAction, tr("Open &Reference Background"), tr("Open &Reference Background"));
    set_texts(fileOpen_Sensitive_DarkAction, tr("Open Sensitive &Background"), tr("Open Sensitive &Background"));
    set_texts(graphShowAction, tr("Show Graph"), tr("&Show Graph"));
    set_texts(viewShow_GraphAction, tr("Show Graph"), tr("Show Graph"));
    toolBar->setWindowTitle(tr("Tools"));
    fileMenu->setTitle(tr("&File"));
    calibrationMenu->setTitle(tr("Calibration"));
    viewMenu->setTitle(tr("&View"));
    helpMenu->setTitle(tr("Help"));
}

void QLumeter::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QMainWindow::changeEvent(event);
}

void QLumeter::set_caption() {
    // The file name is shown as it stands, not translated; " *" marks
    // unsaved changes.
    QString caption = file_name.empty() ? tr("Lumeter")
                                        : QStringLiteral("Lumeter [%1]").arg(QString::fromStdString(file_name));
    if (modified) caption += QStringLiteral(" *");
    if (results_out_of_date()) caption += tr(" (results out of date)");
    setWindowTitle(caption);
}

std::string QLumeter::node_dark_file(const char* key) const {
    std::string name;
    vek::get_if_held(paint_node(), key, name);
    return name.empty() ? name : full_name(resolve_calibration_file(directory, name));
}

void QLumeter::note_results_darks() {
    has_results = true;
    results_dark_sens = node_dark_file("dark_sens_file");
    results_dark_refe = node_dark_file("dark_refe_file");
}

bool QLumeter::results_out_of_date() const {
    return has_calibration() && has_results &&
           (node_dark_file("dark_sens_file") != results_dark_sens ||
            node_dark_file("dark_refe_file") != results_dark_refe);
}

void QLumeter::set_modified(bool on) {
    modified = on;
    set_caption();
}

bool QLumeter::maybe_save() {
    // Unsaved markers go with the images too.
    if (viewer && !viewer->maybe_save_markers()) return false;
    if (!modified) return true;
    return ask_save_changes(this, QStringLiteral("Lumeter"), tr("Save changes?"),
                            [this] {
                                fileSave();
                                // A failed or cancelled save keeps the calibration open.
                                return !modified;
                            },
                            {});
}

void QLumeter::closeEvent(QCloseEvent* event) {
    if (!maybe_save()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

vek::simpleNamedDataSet& QLumeter::paint_node() { return vek::vek_db().node("project/sens_paint/", true); }

bool QLumeter::run_operation(vek_operation* op) {
    // The operation may replace the images the viewer shows.
    if (viewer) {
        viewer->hide();
        viewer->set_image(nullptr, "");
    }
    if (!busy_box) busy_box = new QBusyBox(this, nullptr, false);
    return busy_box->exec(op);
}

void QLumeter::refresh_list() {
    _cal_list->clear();
    _cal_list->setSortingEnabled(false);
    for (std::size_t i = 0; i < calibration.entries.size(); ++i) {
        const vek::vek_cal_entry& e = calibration.entries[i];
        const int entry = static_cast<int>(i);
        if (calibration.single) {
            new CalibrationListItem(_cal_list, lumeter_ui::number_text(e.P), lumeter_ui::number_text(e.T),
                                    QString::fromStdString(e.Isens), lumeter_ui::number_text(e.Lsens), entry);
        } else {
            new CalibrationListItem(_cal_list, lumeter_ui::number_text(e.P), lumeter_ui::number_text(e.T),
                                    QString::fromStdString(e.Isens), lumeter_ui::number_text(e.Lsens),
                                    QString::fromStdString(e.Iref), lumeter_ui::number_text(e.Lref), entry);
        }
    }
    // The columns name the units their numbers are in: a Calculate converts
    // the table to the paint's units.
    QTreeWidgetItem* header = _cal_list->headerItem();
    const bool rows = !calibration.entries.empty();
    header->setText(0, rows ? tr("P(%1)").arg(QString::fromStdString(calibration.p_unit)) : tr("P"));
    header->setText(1, rows ? tr("T(%1)").arg(QString::fromStdString(calibration.t_unit)) : tr("T"));
    for (int c = 0; c < _cal_list->columnCount(); ++c) _cal_list->resizeColumnToContents(c);
    const vek::imagesList& images = vek::get_images();
    view_Reference_BackgroundAction->setEnabled(!calibration.single && images.find(dark_refe_name) >= 0);
    fileOpen_Reference_DarkAction->setEnabled(!calibration.single);
    view_Sensitive_BackgroundAction->setEnabled(images.find(dark_sens_name) >= 0);
    // Without a calibration there is nothing to save, compute or show.
    const bool open = has_calibration();
    for (QAction* action : {fileSaveAction, fileSaveAsAction, calibrationView_ResultsAction, calibrationCalculateAction})
        action->setEnabled(open);
    follow_results();
    QTreeWidgetItem* current = _cal_list->currentItem();
    view_Sensitive_ChannelAction->setEnabled(open && current && current->type() == CalibrationListItem::item_type);
    view_Reference_ChannelAction->setEnabled(open && !calibration.single);
}

void QLumeter::follow_results() {
    // The graph has something to show only after a Calculate that finished.
    const calibration_image& fitted = calibration_fitted();
    const bool results = fitted.values.get_width() > 0 && fitted.values.get_height() > 0;
    for (QAction* action : {graphShowAction, viewShow_GraphAction}) action->setEnabled(results);
    // Nor is there anything to save from it.
    if (graph_form && graph_form->save_button) graph_form->save_button->setEnabled(results);
    // A graph window already open must not go on showing results that were
    // dropped: it is emptied (and redrawn by the next Calculate).
    if (results || !graph_form) return;
    const VekPlot* plot = graph_form->find_plot("data");
    if (plot && !plot->curves().empty())
        draw_calibration_graph(*graph_form, calibration_measured(), fitted, calibration.p_unit, calibration.t_unit);
}

void QLumeter::drop_results() {
    calculated = false;
    calibration_measured().resize(0, 0);
    calibration_fitted().resize(0, 0);
    follow_results();
}

// ---------------------------------------------------------------------------
// Slots

void QLumeter::fileNew() {
    if (!maybe_save()) return;
    calibration.clear();
    // The results were those of the table just emptied.
    drop_results();
    // So was the CSV dump named for it.
    vek::simpleNamedDataSet& node = paint_node();
    if (node.has_key("csv_file")) vek::set_entry(node, "csv_file", std::string());
    // What was not saved has been given up.
    set_modified(false);
}

void QLumeter::filePrint() {}

void QLumeter::fileExit() { close(); }

void QLumeter::_cal_list_onItem(QTreeWidgetItem*) {}

void QLumeter::_cal_list_currentChanged(QTreeWidgetItem* item) {
    if (item && item->type() == CalibrationListItem::item_type) {
        current_entry = static_cast<CalibrationListItem*>(item)->entry;
        view_Sensitive_ChannelAction->setEnabled(true);
        view_Reference_ChannelAction->setEnabled(!calibration.single);
    } else {
        current_entry = -1;
        view_Sensitive_ChannelAction->setEnabled(false);
        view_Reference_ChannelAction->setEnabled(false);
    }
}

void QLumeter::calibrationView_ResultsAction_activated() {
    QVekPaint form(this, "Vek Paint", true);
    vek::simpleNamedDataSet& node = paint_node();
    form.fill(node);
    if (form.exec() != QDialog::Accepted) return;
    vek::paintFeatures before, after;
    vek::read(node, before);
    form.read(node);
    vek::read(node, after);
    if (!(before == after)) set_modified(true);
}

void QLumeter::helpAboutAction_activated() {
    QVekLiteAbout about(this, "Lumeter About", true);
    about.exec();
}

std::string help_file_path() { return std::string(get_module_dir()) + help_file; }

void QLumeter::helpHelpAction_activated() { open_help_file(help_file_path()); }

void open_help_file(const std::string& path) {
    if (!is_file(path)) {
        vek::message("The help file " + path + " is not installed.");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
        vek::message("No viewer could open the help file " + path + ".");
}

// ---------------------------------------------------------------------------
// Opening and saving

void QLumeter::fileOpen() {
    if (!maybe_save()) return;
    std::string file = directory;
    if (!choose_format_file(true, {"Calibration Project file", "Calibration List file", "Calibration CSV file"},
                            {"clb", "cls", "csv"}, file, "Open Calibration"))
        return;
    open_calibration(file);
}

void QLumeter::open_calibration(const std::string& file) {
    // Everything is read into fresh records and a fresh images list first:
    // when the file, its list or one of its images cannot be read, or the
    // user aborts, the window keeps its calibration, images, file name and
    // node as they were. Fresh paint features, so that the list and dark
    // files of the previous calibration never pass into this one.
    vek::paintFeatures new_paint;
    vek::vek_calibration table;
    const std::string dir = absolute_dir(file);
    // Point images are named relative to their list file.
    std::string list_dir = dir;
    std::string reading = full_name(file);  // the file read when an error comes
    const bool project = has_extension(file, "clb");
    try {
        if (project) {
            read_paint_file(file, new_paint);
            if (new_paint.list_file.empty()) {
                vek::message("Calibration file doesn't define initial calibration data!");
                return;
            }
            const std::string list = resolve_calibration_file(dir, new_paint.list_file);
            reading = full_name(list);
            if (has_extension(new_paint.list_file, "cls"))
                table.load_file(list);
            else
                table.load_csv_file(list);
            table.single = !new_paint.test_type;
            list_dir = absolute_dir(reading);
        } else {
            if (has_extension(file, "cls"))
                table.load_file(file);
            else
                table.load_csv_file(file);
            // The limits and the normalising point keep meaning the same
            // pressures and temperatures in the table's units.
            convert_paint_units(new_paint, table.p_unit, table.t_unit);
            // Saved as a calibration project file, the paint features name
            // this table, so that the saved file opens again.
            new_paint.list_file = file_component(file);
            new_paint.test_type = !table.single;
        }
    } catch (const vek::FileError& e) {
        std::string text = e.msg ? e.msg : "";
        // A missing file is named; so is the file whose line and column a
        // wrong value names, which may be the list a project file refers to.
        if (!is_file(reading) || text.rfind("Wrong calibration value", 0) == 0) text += "\n" + reading;
        vek::message(text);
        return;
    }
    bool sensitive = true;
    const int missing = find_point_without_image(table, sensitive);
    if (missing >= 0) {
        vek::message("Calibration point " + std::to_string(missing + 1) + " names no " +
                     (sensitive ? "sensitive" : "reference") + " image!");
        return;
    }

    // Dark images are named relative to the project file, point images
    // relative to the list; where the two share a folder the names go to the
    // loader as they stand.
    auto dark_file = [&](const std::string& name) {
        return name.empty() || list_dir == dir ? name : full_name(resolve_calibration_file(dir, name));
    };
    const std::string dark_refe = dark_file(new_paint.dark_refe_file);
    const std::string dark_sens = dark_file(new_paint.dark_sens_file);

    // Loading hides the viewer and takes its image away: its unsaved markers
    // are asked for first; Cancel keeps the open calibration.
    if (viewer && !viewer->maybe_save_markers()) return;
    // The images of the open calibration wait aside until the new ones are in.
    vek::imagesList previous;
    previous.swap(vek::get_images());
    vek::image* const shown = viewer ? viewer->get_image() : nullptr;
    const bool viewer_visible = viewer && viewer->isVisible();
    load_images_operation op(&list_dir, &dark_refe, &dark_sens, &table);
    run_operation(&op);
    if (op.state() != vek_operation::state_done) {
        // The partly read images go with previous.
        vek::get_images().swap(previous);
        if (viewer && shown) {
            viewer->set_image(shown, "");
            if (viewer_visible) viewer->show();
        }
        // An abort names no file; a missing file is named whole.
        if (!op.failed_file.empty() && !is_file(op.failed_file))
            vek::message("Error opening file for reading!\n" + full_name(op.failed_file));
        return;
    }

    paint = new_paint;
    calibration = table;
    directory = dir;
    // Every file dialog of the program starts beside the calibration.
    set_dialog_start_folder(directory);
    file_name = file;
    modified = false;
    // The results of the calibration open before are not this one's.
    drop_results();
    const vek::image* first = vek::get_images().get(0);
    reset_paint_node(paint_node(), paint, first ? first->dim(0) : 0, first ? first->dim(1) : 0);
    load_viewer_roi();
    // A project file's coefficients were calculated with its dark images; a
    // list or table brings none.
    has_results = false;
    if (project) note_results_darks();
    set_caption();
    refresh_list();
}

void QLumeter::fileSave() {
    if (!file_name.empty() && has_extension(file_name, "clb"))
        save_calibration(file_name);
    else
        fileSaveAs();
}

void QLumeter::fileSaveAs() {
    // A list or CSV file is never proposed: the paint features would replace it.
    std::string file = file_name;
    if (!file.empty() && !has_extension(file, "clb")) file = change_extension(file, "clb");
    if (!choose_file(false, "Calibration Project file", "clb", file, "Save Calibration")) return;
    if (!save_calibration(file)) return;
    file_name = file;
    set_caption();
}

bool QLumeter::save_calibration(const std::string& file) {
    // Coefficients are never saved beside dark images they were not
    // calculated with: either beside their own, or not at all until the next
    // Calculate. The window keeps the newly opened dark images either way.
    const bool out_of_date = results_out_of_date();
    if (out_of_date) {
        auto shown = [](const std::string& name) { return name.empty() ? std::string("(none)") : name; };
        const std::string question = "The coefficients were calculated with other background images:\n" +
                                     shown(results_dark_sens) +
                                     (calibration.single ? std::string() : "\n" + shown(results_dark_refe)) +
                                     "\nSave them beside the background images they were calculated with?\n"
                                     "(No saves nothing: Calculate again to save them with the new background images.)";
        if (!vek::message(question, true)) return false;
    }
    try {
        vek::paintFeatures saved = paint;
        vek::read(paint_node(), saved);
        // The project names its list and dark images relative to its own
        // folder wherever a relative name exists, also when saved into
        // another folder. The list file itself is never rewritten.
        const std::string new_dir = absolute_dir(file);
        std::string* const names[] = {&saved.list_file, &saved.dark_sens_file, &saved.dark_refe_file};
        if (!directory.empty())
            for (std::string* name : names) *name = rebased_name(*name, directory, file);
        // The window's dark images, named from the new folder.
        const std::string window_dark_sens = saved.dark_sens_file, window_dark_refe = saved.dark_refe_file;
        if (out_of_date) {
            saved.dark_sens_file = rebased_name(results_dark_sens, new_dir, file);
            saved.dark_refe_file = rebased_name(results_dark_refe, new_dir, file);
        }
        write_paint_file(file, saved);
        paint = saved;
        vek::simpleNamedDataSet& node = paint_node();
        const std::pair<const char*, std::string> node_names[] = {
            {"list_file", paint.list_file}, {"dark_sens_file", window_dark_sens}, {"dark_refe_file", window_dark_refe}};
        for (const auto& [key, name] : node_names)
            if (!name.empty() || node.has_key(key)) vek::set_entry(node, key, name);
        directory = new_dir;
        set_dialog_start_folder(directory);
    } catch (const vek::FileError& e) {
        vek::message(e.msg);
        return false;
    }
    // The window's new dark images are still unsaved.
    set_modified(out_of_date);
    return true;
}

void QLumeter::fileOpen_Reference_DarkAction_activated() { choose_dark_image(false); }

void QLumeter::fileOpen_Sensitive_DarkAction_activated() { choose_dark_image(true); }

void QLumeter::choose_dark_image(bool sensitive) {
    const vek::image* existing = vek::get_images().get_image(sensitive ? dark_sens_name : dark_refe_name);
    std::string file = existing ? existing->info.get_name() : std::string();
    if (!choose_image_file(true, file)) return;
    open_dark_image(sensitive, file);
}

void QLumeter::open_dark_image(bool sensitive, const std::string& file) {
    const char* const name = sensitive ? dark_sens_name : dark_refe_name;
    // Replacing the image deletes the old one: the viewer must not be left
    // showing it. It shows the new one instead.
    const vek::image* old = vek::get_images().get_image(name);
    const bool shown = viewer && old && viewer->get_image() == old;
    // Its unsaved markers go with it: asked for first; Cancel keeps both.
    if (shown && !viewer->maybe_save_markers()) return;
    if (shown) viewer->set_image(nullptr, "");
    auto show_dark = [this, sensitive] {
        if (sensitive)
            view_Sensitive_BackgroundAction_activated();
        else
            view_Reference_BackgroundAction_activated();
    };
    // The new image takes the old one's place only once it has been read: a
    // file that cannot be read leaves the dark image and its name as they were.
    if (!read_image(vek::get_images(), file, "", name, vek::vekRect(), true)) {
        if (shown) show_dark();
        vek::message("Can't read image file " + file);
        return;
    }
    vek::set_entry(paint_node(), sensitive ? "dark_sens_file" : "dark_refe_file", file);
    if (has_calibration()) set_modified(true);
    refresh_list();
    if (shown) show_dark();
}
