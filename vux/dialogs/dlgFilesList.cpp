#include "dlgFilesList.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "messages.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"

namespace fs = std::filesystem;

namespace vux_dialogs {

namespace {

bool less_no_case(const std::string& a, const std::string& b) {
    return QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive) < 0;
}

}  // namespace

std::vector<std::string> folder_entries(const std::string& folder, const std::vector<std::string>& extensions,
                                        bool with_folders) {
    std::vector<std::string> folders, names;
    std::error_code ec;
    const fs::path path = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    fs::directory_iterator it(path, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) {
            if (with_folders) folders.push_back("[" + name + "]");
            continue;
        }
        if (!it->is_regular_file(type_ec)) continue;
        const std::string ext = get_extension(name);
        const bool wanted = extensions.empty() || std::any_of(extensions.begin(), extensions.end(),
                                                              [&](const std::string& e) { return equal_no_case(e, ext); });
        if (wanted) names.push_back(name);
    }
    std::sort(folders.begin(), folders.end(), less_no_case);
    std::sort(names.begin(), names.end(), less_no_case);
    std::vector<std::string> entries;
    if (with_folders && path.lexically_normal() != path.root_path()) entries.push_back("[..]");
    entries.insert(entries.end(), folders.begin(), folders.end());
    entries.insert(entries.end(), names.begin(), names.end());
    return entries;
}

std::vector<std::string> drive_entries() {
    std::vector<std::string> entries{"[-/-]"};
    const std::string home = QDir::homePath().toStdString();
    if (!home.empty() && home != "/") entries.push_back("[-" + home + "-]");
    return entries;
}

std::string drive_of(const std::string& entry) {
    if (entry.size() < 5 || entry.compare(0, 2, "[-") != 0 || entry.compare(entry.size() - 2, 2, "-]") != 0)
        return std::string();
    return entry.substr(2, entry.size() - 4);
}

namespace {

// The folder as the folder edit shows it: without its trailing separator,
// except for the root, which is nothing else.
QString folder_text(const std::string& folder) {
    if (folder.size() > 1 && folder.back() == '/') return QString::fromStdString(folder.substr(0, folder.size() - 1));
    return QString::fromStdString(folder);
}

bool change_dir(const std::string& to, std::string& folder) {
    if (to.empty() || ::chdir(to.c_str()) != 0) return false;
    folder = get_current_dir();
    return true;
}

// Fills the drives and selects the one the folder lies on (the longest
// root that begins it).
void fill_drives(QComboBox* combo, const std::string& folder) {
    combo->clear();
    int best = -1;
    size_t best_length = 0;
    for (const std::string& entry : drive_entries()) {
        combo->addItem(QString::fromStdString(entry));
        std::string drive = drive_of(entry);
        if (drive.back() != '/') drive += '/';
        if (folder.compare(0, drive.size(), drive) == 0 && drive.size() > best_length) {
            best = combo->count() - 1;
            best_length = drive.size();
        }
    }
    combo->setCurrentIndex(best);
}

// Inserts text where a sorted list box puts it.
QListWidgetItem* add_sorted(QListWidget* list, const std::string& text) {
    int at = 0;
    while (at < list->count() && !less_no_case(text, list->item(at)->text().toStdString())) ++at;
    list->insertItem(at, QString::fromStdString(text));
    return list->item(at);
}

// An entry of the chosen list carries its full name: shortened display
// names of two files can be equal.
void add_chosen(QListWidget* list, const std::string& display, const std::string& full) {
    add_sorted(list, display)->setData(Qt::UserRole, QString::fromStdString(full));
}

int find_prefix_no_case(QListWidget* list, const std::string& text) {
    const QString prefix = QString::fromStdString(text);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(prefix, Qt::CaseInsensitive)) return i;
    return -1;
}

// Moves the entries for which take holds to the top of the list, keeping
// their order.
template <typename Pred>
void move_to_top(QListWidget* list, Pred take) {
    std::vector<QListWidgetItem*> moved;
    for (int i = 0; i < list->count();) {
        if (take(list->item(i)->text().toStdString()))
            moved.push_back(list->takeItem(i));
        else
            ++i;
    }
    for (size_t i = 0; i < moved.size(); ++i) list->insertItem(static_cast<int>(i), moved[i]);
}

QListWidget* make_list(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    return list;
}

QPushButton* make_push(QWidget* parent, const char* text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QDialogButtonBox* make_ok_cancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    box->button(QDialogButtonBox::Ok)->setObjectName("ok_button");
    box->button(QDialogButtonBox::Cancel)->setObjectName("cancel_button");
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QLabel* buddy_label(const char* text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

folder_dialog::folder_dialog(QWidget* parent) : QDialog(parent) {
    edit_dir = new QLineEdit(this);
    edit_dir->setObjectName("folder_edit");
    list_tree = make_list(this, "folder_list");
    combo_drive = new QComboBox(this);
    combo_drive->setObjectName("drives_combo");
    connect(combo_drive, QOverload<int>::of(&QComboBox::activated), this, &folder_dialog::on_sel_change_combo_drive);
    connect(edit_dir, &QLineEdit::editingFinished, this, &folder_dialog::on_kill_focus_edit_dir);
}

bool folder_dialog::set_dir(const std::string& to) { return change_dir(to, folder); }

void folder_dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!initialised) {
        initialised = true;
        OnInitDialog();
    }
}

void folder_dialog::fill_combo_drive() { fill_drives(combo_drive, folder); }

void folder_dialog::on_sel_change_combo_drive() {
    const int index = combo_drive->currentIndex();
    if (index < 0) return;
    const std::string entry = combo_drive->itemText(index).toStdString();
    if (change_dir(drive_of(entry), folder)) {
        fill_list_tree();
        return;
    }
    vek::message("Drive  '" + entry + "'  not available");
    fill_combo_drive();
}

void folder_dialog::on_kill_focus_edit_dir() {
    if (asking) return;  // the question took the focus from the edit
    const std::string typed = get_edit_line(edit_dir, 0);
    if (typed.empty() || typed == folder_text(folder).toStdString()) {
        edit_dir->setText(folder_text(folder));
        return;
    }
    // A folder is made only when the user asks for it; otherwise the
    // previous folder stays.
    if (!is_directory(typed)) {
        asking = true;
        const bool create =
            vek::message("The folder  '" + typed + "'  does not exist.\n\nWould you create it?", true);
        asking = false;
        if (!create) {
            edit_dir->setText(folder_text(folder));
            return;
        }
    }
    folder = make_dir(typed + "/");
    fill_list_tree();
    fill_combo_drive();
}

}  // namespace vux_dialogs

using namespace vux_dialogs;

// ---------------------------------------------------------------- Files List

dlgFilesList::dlgFilesList(QWidget* parent) : folder_dialog(parent) {
    setWindowTitle("Files List");
    setObjectName("dlgFilesList");
    edit_dir->setEnabled(false);
    list_files = make_list(this, "files_list");
    list_files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QPushButton* add = make_push(this, ">", "add_button");
    QPushButton* remove = make_push(this, "<", "remove_button");
    QPushButton* add_all = make_push(this, " >>", "add_all_button");
    QPushButton* remove_all = make_push(this, "<<", "remove_all_button");

    auto* grid = new QGridLayout;
    grid->addWidget(buddy_label("Current &Folder", edit_dir), 0, 0, 1, 3);
    grid->addWidget(edit_dir, 1, 0, 1, 3);
    grid->addWidget(buddy_label("F&iles/Directory list", list_tree), 2, 0);
    grid->addWidget(buddy_label("Files &list", list_files), 2, 2);
    grid->addWidget(list_tree, 3, 0);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton* b : {add, remove, add_all, remove_all}) middle->addWidget(b);
    middle->addStretch(1);
    grid->addLayout(middle, 3, 1);
    grid->addWidget(list_files, 3, 2);
    grid->addWidget(buddy_label("D&rivers", combo_drive), 4, 0);
    grid->addWidget(combo_drive, 5, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(make_ok_cancel(this));

    connect(list_tree, &QListWidget::itemDoubleClicked, this, &dlgFilesList::on_dbl_clk_list_tree);
    connect(list_files, &QListWidget::itemDoubleClicked, this, &dlgFilesList::on_dbl_clk_list_files);
    connect(add_all, &QPushButton::clicked, this, &dlgFilesList::on_add_all);
    connect(remove_all, &QPushButton::clicked, this, &dlgFilesList::on_remove_all);
    connect(add, &QPushButton::clicked, this, &dlgFilesList::on_add);
    connect(remove, &QPushButton::clicked, this, &dlgFilesList::on_remove);
}

std::string dlgFilesList::display_name(const std::string& full_name) {
    if (full_name.size() <= 40) return full_name;
    return "..." + full_name.substr(full_name.size() - 37);
}

bool dlgFilesList::add_ext(const std::string& extension) {
    extensions.push_back(extension);
    return true;
}

void dlgFilesList::clear_files_list() {
    files.clear();
    display_names.clear();
}

bool dlgFilesList::add_file(const std::string& name) {
    if (!file_exists(name)) return false;
    const std::string full = to_backslashes(name);
    if (std::find(files.begin(), files.end(), full) == files.end()) {
        files.push_back(full);
        display_names.push_back(display_name(full));
    }
    set_dir(name);
    folder = get_current_dir();
    return true;
}

bool dlgFilesList::OnInitDialog() {
    if (folder.empty()) {
        folder = get_registry_string("FilesList", "dir", "");
        if (folder.empty()) folder = get_current_dir();
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder = enter_dir(folder);
    // A folder that has gone since it was stored: the current directory
    // rather than an empty listing.
    if (folder.empty()) folder = get_current_dir();
    fill_list_files();
    fill_list_tree();
    fill_combo_drive();
    start_folder = folder;
    return true;
}

void dlgFilesList::fill_list_files() {
    list_files->clear();
    for (size_t i = 0; i < files.size(); ++i) add_chosen(list_files, display_names[i], files[i]);
}

void dlgFilesList::fill_list_tree() {
    list_tree->clear();
    std::string current = folder;
    if (::chdir(folder.c_str()) == 0) current = get_current_dir();
    for (const std::string& entry : folder_entries(current, extensions)) add_sorted(list_tree, entry);
    edit_dir->setText(folder_text(folder));
    sort_lists();
}

void dlgFilesList::sort_lists() {
    const std::string current = to_lower(get_current_dir());
    for (const std::string& file : files) {
        const std::string name = get_file_name(file);
        const int index = find_prefix_no_case(list_tree, name);
        if (index >= 0 && to_lower(get_abs_dir(file)) == current) delete list_tree->takeItem(index);
    }
    sort_list(list_tree);
    sort_list(list_files);
}

void dlgFilesList::sort_list(QListWidget* list) {
    for (auto ext = extensions.rbegin(); ext != extensions.rend(); ++ext) {
        const std::string wanted = to_lower(*ext);
        move_to_top(list, [&](const std::string& entry) { return to_lower(get_extension(entry)) == wanted; });
    }
    move_to_top(list, [](const std::string& entry) { return !entry.empty() && entry[0] == '['; });
}

bool dlgFilesList::add_file_to_list_files(int index) {
    if (index < 0 || index >= list_tree->count()) return true;
    const std::string entry = list_tree->item(index)->text().toStdString();
    if (!entry.empty() && entry[0] == '[') return false;
    const std::string full = get_current_dir() + entry;
    files.push_back(full);
    display_names.push_back(display_name(full));
    add_chosen(list_files, display_names.back(), full);
    const int found = find_prefix_no_case(list_tree, entry);
    if (found >= 0) delete list_tree->takeItem(found);
    sort_list(list_tree);
    sort_list(list_files);
    return true;
}

void dlgFilesList::on_add() {
    const int index = list_tree->currentRow();
    if (add_file_to_list_files(index)) return;
    const std::string entry = list_tree->item(index)->text().toStdString();
    if (set_dir(entry.substr(1, entry.size() - 2))) fill_list_tree();
}

void dlgFilesList::on_dbl_clk_list_tree() { on_add(); }

void dlgFilesList::on_add_all() {
    for (int i = 0; i < list_tree->count();) {
        const int before = list_tree->count();
        const std::string entry = list_tree->item(i)->text().toStdString();
        if (entry.empty() || entry[0] == '[' || !add_file_to_list_files(i) || list_tree->count() == before) ++i;
    }
}

void dlgFilesList::on_remove() {
    if (files.empty()) return;
    QListWidgetItem* selected = list_files->currentItem();
    if (!selected || !selected->isSelected()) return;
    const std::string full = selected->data(Qt::UserRole).toString().toStdString();
    const auto found = std::find(files.begin(), files.end(), full);
    if (found == files.end()) return;
    delete list_files->takeItem(list_files->row(selected));
    const auto at = found - files.begin();
    files.erase(found);
    display_names.erase(display_names.begin() + at);
    fill_list_tree();
}

void dlgFilesList::on_dbl_clk_list_files() { on_remove(); }

void dlgFilesList::on_remove_all() {
    list_files->clear();
    clear_files_list();
    fill_list_tree();
}

void dlgFilesList::OnOK() {
    start_folder = folder;
    set_registry_string("FilesList", "dir", folder);
    QDialog::accept();
}

void dlgFilesList::OnCancel() {
    folder = start_folder;
    QDialog::reject();
}

// ------------------------------------------------------------- Choose Folder

dlgFolder::dlgFolder(QWidget* parent) : folder_dialog(parent) {
    folder = get_current_dir();
    setWindowTitle("Choose Folder");
    setObjectName("dlgFolder");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_dir);
    layout->addWidget(list_tree);
    layout->addWidget(buddy_label("D&rivers", combo_drive));
    layout->addWidget(combo_drive);
    layout->addWidget(make_ok_cancel(this));

    connect(list_tree, &QListWidget::itemDoubleClicked, this, &dlgFolder::on_dbl_clk_list_tree);
}

bool dlgFolder::OnInitDialog() {
    fill_list_tree();
    fill_combo_drive();
    start_folder = folder;
    return true;
}

void dlgFolder::fill_list_tree() {
    list_tree->clear();
    if (::chdir(folder.c_str()) == 0) folder = get_current_dir();
    for (const std::string& entry : folder_entries(folder, {})) {
        if (entry[0] == '[') list_tree->addItem(QString::fromStdString(entry));
    }
    edit_dir->setText(folder_text(folder));
}

void dlgFolder::on_dbl_clk_list_tree() {
    QListWidgetItem* selected = list_tree->currentItem();
    if (!selected) return;
    const std::string entry = selected->text().toStdString();
    if (set_dir(entry.substr(1, entry.size() - 2))) fill_list_tree();
}

void dlgFolder::OnOK() { QDialog::accept(); }

void dlgFolder::OnCancel() {
    folder = start_folder;
    if (::chdir(folder.c_str()) != 0) {
        // The start folder has gone: the current directory stays where it is.
    }
    QDialog::reject();
}
