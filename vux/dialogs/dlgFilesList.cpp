#include "dlgFilesList.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dlgFile.h"
#include "messages.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"

namespace fs = std::filesystem;

namespace vux_dialogs {

namespace {

// Sorts names without regard to case, as a sorted list box does; names that
// differ only in case (a file system that tells case apart has them) come
// in a fixed order rather than in the order the folder was read.
void sort_no_case(std::vector<std::string>& names) {
    std::vector<std::pair<QString, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) keyed.emplace_back(QString::fromStdString(name), std::move(name));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int order = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    for (size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

}  // namespace

namespace {

// A folder listing: its entries, of which the first `folders` name folders
// ("[..]" and the subfolders); the rest are files, whatever their names look
// like.
struct folder_listing {
    std::vector<std::string> entries;
    size_t folders = 0;
};

folder_listing list_folder(const std::string& folder, const std::vector<std::string>& extensions, bool with_folders) {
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
        const bool wanted =
            extensions.empty() || std::any_of(extensions.begin(), extensions.end(),
                                              [&](const std::string& e) { return equal_no_case(e, ext); });
        if (wanted) names.push_back(name);
    }
    sort_no_case(folders);
    sort_no_case(names);
    folder_listing listing;
    if (with_folders && path.lexically_normal() != path.root_path()) listing.entries.push_back("[..]");
    listing.entries.insert(listing.entries.end(), folders.begin(), folders.end());
    listing.folders = listing.entries.size();
    listing.entries.insert(listing.entries.end(), names.begin(), names.end());
    return listing;
}

}  // namespace

std::vector<std::string> folder_entries(const std::string& folder, const std::vector<std::string>& extensions,
                                        bool with_folders) {
    return list_folder(folder, extensions, with_folders).entries;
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

// The folder without its trailing separator, except for the root, which is
// nothing else.
std::string without_separator(const std::string& folder) {
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// The folder as the folder edit shows it.
QString folder_text(const std::string& folder) { return QString::fromStdString(without_separator(folder)); }

// The entry of folder (the current directory when empty) whose name is
// shown as shown: shown itself when that is there, else the one entry whose
// name, decoded as the dialogs show names, reads shown; shown when there is
// none or more than one.
std::string real_entry(const std::string& folder, const std::string& shown) {
    const fs::path in = folder.empty() ? fs::path(".") : fs::path(folder);
    std::error_code ec;
    if (shown.empty() || fs::exists(fs::symlink_status(in / shown, ec))) return shown;
    std::string found;
    int matches = 0;
    for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (QString::fromStdString(name).toStdString() != shown) continue;
        found = name;
        ++matches;
    }
    return matches == 1 ? found : shown;
}

// A folder typed in the edit, in the file system's own bytes. A name that is
// not UTF-8 is shown with U+FFFD in its place, in the edit and in the list,
// and a folder typed below it must be looked for below it: where the typed
// text begins with the shown folder's text, folder by folder, those folders
// are taken by their real names; each further name is taken as the folder
// above it holds it (real_entry).
std::string typed_path(const std::string& typed, const std::string& folder) {
    std::string real;
    std::string::size_type t = 0;  // the rest of typed
    if (!typed.empty() && typed[0] == '/' && !folder.empty() && folder[0] == '/') {
        real = "/";
        t = 1;
    }
    for (std::string::size_type f = 1; t > 0 && f < folder.size() && t < typed.size();) {
        std::string::size_type end = folder.find('/', f);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(f, end - f);
        const std::string shown = QString::fromStdString(part).toStdString();
        const std::string::size_type after = t + shown.size();
        if (typed.compare(t, shown.size(), shown) != 0 || (after < typed.size() && typed[after] != '/')) break;
        real += part;
        t = after;
        if (t < typed.size()) {
            real += '/';
            ++t;
        }
        f = end + 1;
    }
    while (t < typed.size()) {
        std::string::size_type end = typed.find('/', t);
        if (end == std::string::npos) end = typed.size();
        real += real_entry(real, typed.substr(t, end - t));
        if (end < typed.size()) real += '/';
        t = end + 1;
    }
    return real;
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

// What a dialog offers of its folder: the listing, and "[..]" also when the
// folder cannot be read (it has gone, or it is not ours to read), so that
// there is always a way up.
folder_listing offered_in(const std::string& folder, const std::vector<std::string>& extensions) {
    folder_listing listing = list_folder(folder, extensions, true);
    if (!folder.empty() && folder != "/" && (listing.folders == 0 || listing.entries[0] != "[..]")) {
        listing.entries.insert(listing.entries.begin(), "[..]");
        ++listing.folders;
    }
    return listing;
}

// Every entry carries its name as the file system spells it (a chosen file:
// its full name). The text shown is decoded from it, so a name that is not
// valid UTF-8 is still found by its own bytes, and two chosen files with the
// same shortened name are told apart.
constexpr int name_role = Qt::UserRole;
constexpr int folder_role = Qt::UserRole + 1;  // the entry names a folder

QListWidgetItem* make_entry(const QString& text, const std::string& name, bool folder) {
    auto* item = new QListWidgetItem(text);
    item->setData(name_role, QByteArray::fromStdString(name));
    item->setData(folder_role, folder);
    return item;
}

std::string name_of(const QListWidgetItem* item) { return item->data(name_role).toByteArray().toStdString(); }

bool names_folder(const QListWidgetItem* item) { return item->data(folder_role).toBool(); }

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\n\v\f\r";
    const std::string::size_type begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// What became of a file the user picks: there to be read, gone (or no
// longer a file), or there but not to be read by this user (the file, or a
// folder on its way, has lost its permission).
enum class file_reach { readable, gone, unreadable };

file_reach reach_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? file_reach::gone : file_reach::unreadable;
    if (!is_file(path)) return file_reach::gone;
    return ::access(path.c_str(), R_OK) == 0 ? file_reach::readable : file_reach::unreadable;
}

// "/a/b/" gives "/a/"; the root and the empty text give "".
std::string parent_folder(const std::string& folder) {
    if (folder.size() < 2) return std::string();
    const std::string::size_type sep = folder.rfind('/', folder.size() - 2);
    return sep == std::string::npos ? std::string() : folder.substr(0, sep + 1);
}

// Two folder texts name the same folder (one may reach it through a link).
bool same_folder(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    return fs::equivalent(a, b, ec);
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
    // A click on Cancel leaves the focus where it is: taking it from the
    // folder edit would apply, or offer to make, the folder typed there.
    box->button(QDialogButtonBox::Cancel)->setFocusPolicy(Qt::TabFocus);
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

int folder_dialog::exec() {
    if (!widgets_allowed_here("The dialog \"" + windowTitle().toStdString() + "\"")) return QDialog::Rejected;
    return QDialog::exec();
}

void folder_dialog::setVisible(bool visible) {
    if (visible && !widgets_allowed_here("The dialog \"" + windowTitle().toStdString() + "\"")) return;
    QDialog::setVisible(visible);
}

void folder_dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!initialised) {
        initialised = true;
        OnInitDialog();
    }
}

void folder_dialog::fill_combo_drive() { fill_drives(combo_drive, folder); }

bool folder_dialog::enter_subfolder(const std::string& name) {
    if (name != "..") return change_dir(name, folder);
    // Up by the folder's own name, never through "..": a folder that has
    // gone, or that has lost its permission, has no ".." to follow. A parent
    // that has gone with it, or that cannot be entered, is passed for the
    // nearest folder above that can.
    for (std::string up = parent_folder(folder); !up.empty(); up = parent_folder(up))
        if (change_dir(up, folder)) return true;
    return false;
}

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
    const std::string line = get_edit_line(edit_dir, 0);
    std::string typed = typed_path(line, folder);
    // White space at the ends is a slip of the keyboard, unless a folder of
    // that very name is there: it must not make a folder "x " beside "x".
    if (!is_directory(typed)) typed = typed_path(trimmed(line), folder);
    if (typed.empty() || typed == without_separator(folder)) {
        edit_dir->setText(folder_text(folder));
        return;
    }
    // A folder is made only when the user asks for it; otherwise the
    // previous folder stays.
    if (!is_directory(typed)) {
        asking = true;
        const bool create = vek::message("The folder  '" + typed + "'  does not exist.\n\nWould you create it?", true);
        asking = false;
        if (!create) {
            edit_dir->setText(folder_text(folder));
            hold_back_ok();
            return;
        }
    }
    // make_dir enters the folder it makes, so a name typed without its path
    // is checked against the folder it was typed in.
    std::string wanted = to_backslashes(typed);
    if (wanted[0] != '/') wanted = get_current_dir() + wanted;
    const std::string made = make_dir(typed + "/");
    if (!is_directory(wanted)) {
        // Below a file, or in a folder that is not there or not ours: the
        // previous folder stays, and the user is told rather than left to
        // take it for the one typed.
        vek::message("The folder  '" + typed + "'  could not be created.");
        edit_dir->setText(folder_text(folder));
        hold_back_ok();
        return;
    }
    folder = made;
    fill_list_tree();
    fill_combo_drive();
}

void folder_dialog::hold_back_ok() {
    // Return in the edit goes on to the default button once the typed folder
    // is dealt with: that OK would close the dialog on the folder the user
    // typed over. Held back until the events of this key or click are done.
    ok_held_back = true;
    QTimer::singleShot(0, this, [this] { ok_held_back = false; });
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
    // Characters, not bytes: a UTF-8 character is one lead byte and the
    // continuation bytes after it, so the cut falls before a lead byte.
    const auto lead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    if (std::count_if(full_name.begin(), full_name.end(), lead) <= 40) return full_name;
    std::string::size_type from = full_name.size();
    for (int kept = 0; from > 0 && kept < 37;)
        if (lead(full_name[--from])) ++kept;
    return "..." + full_name.substr(from);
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
    // The host gets full names back, whatever it handed in, and one name for
    // one file: "d/./a.tif", "d/x/../a.tif" and "d/a.tif" are chosen once.
    const std::string full = get_full_name(to_backslashes(name), std::string());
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

int dlgFilesList::rank(const std::string& name, bool folder) const {
    if (folder) return 0;
    const std::string ext = to_lower(get_extension(name));
    for (size_t i = 0; i < extensions.size(); ++i)
        if (to_lower(extensions[i]) == ext) return static_cast<int>(i) + 1;
    return static_cast<int>(extensions.size()) + 1;
}

dlgFilesList::list_entry dlgFilesList::make_list_entry(const std::string& shown, const std::string& name,
                                                       bool folder) const {
    return list_entry{QString::fromStdString(shown), name, folder, rank(name, folder)};
}

// A sorted list box, regrouped: subfolders and drives first, then the files
// of each extension in the order of the extensions, then the rest; within a
// group by name without regard to case, equal names in the order they came.
bool dlgFilesList::sorts_before(const list_entry& a, const list_entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
}

void dlgFilesList::show_entries(QListWidget* list, const std::vector<list_entry>& entries) {
    list->clear();
    for (const list_entry& e : entries) list->addItem(make_entry(e.text, e.name, e.folder));
}

void dlgFilesList::sort_list(QListWidget* list, std::vector<list_entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), sorts_before);
    show_entries(list, entries);
}

void dlgFilesList::insert_sorted(QListWidget* list, const list_entry& entry) {
    int low = 0, high = list->count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QListWidgetItem* item = list->item(middle);
        const std::string name = name_of(item);
        const bool folder = names_folder(item);
        if (sorts_before(entry, list_entry{item->text(), name, folder, rank(name, folder)}))
            high = middle;
        else
            low = middle + 1;
    }
    list->insertItem(low, make_entry(entry.text, entry.name, entry.folder));
}

void dlgFilesList::fill_list_files() {
    std::vector<list_entry> shown;
    shown.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) shown.push_back(make_list_entry(display_names[i], files[i], false));
    sort_list(list_files, shown);
}

std::unordered_set<std::string> dlgFilesList::chosen_here() const {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, bool> here;  // a chosen file's folder: is it the dialog's folder?
    for (const std::string& file : files) {
        const std::string::size_type sep = file.rfind('/');
        const std::string dir = sep == std::string::npos ? std::string() : file.substr(0, sep + 1);
        auto known = here.find(dir);
        if (known == here.end()) known = here.emplace(dir, same_folder(dir, folder)).first;
        if (known->second) names.insert(sep == std::string::npos ? file : file.substr(sep + 1));
    }
    return names;
}

void dlgFilesList::fill_list_tree() {
    if (::chdir(folder.c_str()) != 0) {
        // A folder that has gone: listed all the same, so that "[..]" leads out.
    }
    // Files already chosen are not offered again: the very name, with the
    // file system's own rule for case.
    const std::unordered_set<std::string> chosen = chosen_here();
    std::vector<list_entry> offered;
    const folder_listing listing = offered_in(folder, extensions);
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const std::string& entry = listing.entries[i];
        const bool is_folder = i < listing.folders;
        if (is_folder || chosen.count(entry) == 0) offered.push_back(make_list_entry(entry, entry, is_folder));
    }
    sort_list(list_tree, offered);
    edit_dir->setText(folder_text(folder));
}

std::string dlgFilesList::here() const {
    const std::string current = get_current_dir();
    return current.empty() ? folder : current;
}

namespace {

// One file as "The file  '...'  <one>", several as "<several>:" and their
// names (at most ten); nothing for none.
std::string files_text(const std::vector<std::string>& names, const char* one, const char* several) {
    if (names.empty()) return std::string();
    if (names.size() == 1) return "The file  '" + names[0] + "'  " + one;
    std::string text = several;
    text += ":";
    const size_t named = std::min<size_t>(names.size(), 10);
    for (size_t i = 0; i < named; ++i) text += "\n" + names[i];
    if (named < names.size()) text += "\n... and " + std::to_string(names.size() - named) + " more";
    return text;
}

}  // namespace

void dlgFilesList::refuse_gone(const std::vector<std::string>& gone, const std::vector<std::string>& unreadable) {
    std::string text = files_text(gone, "does not exist.", "These files do not exist");
    const std::string locked = files_text(unreadable, "cannot be read.", "These files cannot be read");
    if (!text.empty() && !locked.empty()) text += "\n\n";
    text += locked;
    if (!text.empty()) vek::message(text);
}

bool dlgFilesList::add_file_to_list_files(int index) {
    if (index < 0 || index >= list_tree->count()) return true;
    if (names_folder(list_tree->item(index))) return false;
    const std::string entry = name_of(list_tree->item(index));
    const std::string full = here() + entry;
    const file_reach reach = reach_of(full);
    if (reach != file_reach::readable) {
        if (reach == file_reach::gone)
            refuse_gone({full}, {});
        else
            refuse_gone({}, {full});
        fill_list_tree();
        return true;
    }
    delete list_tree->takeItem(index);
    if (std::find(files.begin(), files.end(), full) == files.end()) {
        files.push_back(full);
        display_names.push_back(display_name(full));
        insert_sorted(list_files, make_list_entry(display_names.back(), full, false));
    }
    return true;
}

void dlgFilesList::on_add() {
    const int index = list_tree->currentRow();
    if (add_file_to_list_files(index)) return;
    const std::string entry = name_of(list_tree->item(index));
    if (enter_subfolder(entry.substr(1, entry.size() - 2))) fill_list_tree();
}

void dlgFilesList::on_dbl_clk_list_tree() { on_add(); }

// All at once rather than entry by entry: the lists are rebuilt once, so a
// folder of many files takes no longer than listing it.
void dlgFilesList::on_add_all() {
    const std::string base = here();
    std::unordered_set<std::string> chosen(files.begin(), files.end());
    std::vector<std::string> gone, unreadable;
    std::vector<list_entry> kept;
    bool added = false;
    for (int i = 0; i < list_tree->count(); ++i) {
        const QListWidgetItem* item = list_tree->item(i);
        const std::string entry = name_of(item);
        if (names_folder(item)) {
            kept.push_back(make_list_entry(entry, entry, true));
            continue;
        }
        const std::string full = base + entry;
        const file_reach reach = reach_of(full);
        if (reach != file_reach::readable) {
            (reach == file_reach::gone ? gone : unreadable).push_back(full);
            continue;
        }
        added = true;
        if (chosen.insert(full).second) {
            files.push_back(full);
            display_names.push_back(display_name(full));
        }
    }
    if (added) fill_list_files();
    if (!gone.empty() || !unreadable.empty()) {
        refuse_gone(gone, unreadable);
        fill_list_tree();
    } else if (added) {
        show_entries(list_tree, kept);
    }
}

void dlgFilesList::on_remove() {
    if (files.empty()) return;
    QListWidgetItem* selected = list_files->currentItem();
    if (!selected || !selected->isSelected()) return;
    const std::string full = name_of(selected);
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
    // Only files that are there to be read reach the host: one that went
    // after it was chosen (or is no longer a file), or that can no longer be
    // read, is dropped, the user told, and the dialog stays open.
    // The files kept are gathered apart rather than moved down in place: a
    // file kept where it stands would be moved onto itself, which leaves a
    // standard string empty.
    std::vector<std::string> gone, unreadable, kept_files, kept_names;
    for (size_t i = 0; i < files.size(); ++i) {
        const file_reach reach = reach_of(files[i]);
        if (reach != file_reach::readable) {
            (reach == file_reach::gone ? gone : unreadable).push_back(files[i]);
            continue;
        }
        kept_files.push_back(files[i]);
        kept_names.push_back(display_names[i]);
    }
    if (!gone.empty() || !unreadable.empty()) {
        files.swap(kept_files);
        display_names.swap(kept_names);
        refuse_gone(gone, unreadable);
        fill_list_files();
        fill_list_tree();
        return;
    }
    start_folder = folder;
    set_registry_string("FilesList", "dir", folder);
    QDialog::accept();
}

void dlgFilesList::OnCancel() {
    folder = start_folder;
    // The folder edit loses the focus as the dialog closes: it must not
    // apply a folder typed there.
    edit_dir->setText(folder_text(folder));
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
    if (::chdir(folder.c_str()) == 0) {
        const std::string current = get_current_dir();
        if (!current.empty()) folder = current;
    }
    const folder_listing listing = offered_in(folder, {});
    for (size_t i = 0; i < listing.folders; ++i)
        list_tree->addItem(make_entry(QString::fromStdString(listing.entries[i]), listing.entries[i], true));
    edit_dir->setText(folder_text(folder));
}

void dlgFolder::on_dbl_clk_list_tree() {
    QListWidgetItem* selected = list_tree->currentItem();
    if (!selected) return;
    const std::string entry = name_of(selected);
    if (enter_subfolder(entry.substr(1, entry.size() - 2))) fill_list_tree();
}

void dlgFolder::OnOK() {
    // The host is handed a folder that is there: one that went while the
    // dialog was open is refused, and "[..]" leads out of it.
    if (!is_directory(folder)) {
        vek::message("The folder  '" + folder_text(folder).toStdString() + "'  does not exist.");
        fill_list_tree();
        return;
    }
    QDialog::accept();
}

void dlgFolder::OnCancel() {
    folder = start_folder;
    if (::chdir(folder.c_str()) != 0) {
        // The start folder has gone: the current directory stays where it is.
    }
    // The folder edit loses the focus as the dialog closes: it must not
    // apply a folder typed there, nor ask to make one.
    edit_dir->setText(folder_text(folder));
    QDialog::reject();
}
