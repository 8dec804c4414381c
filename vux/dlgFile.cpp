/*
 * Shows the program's open, save and folder dialogs with the Qt file dialog. A caller describes a
 * dialog as a file_dialog_request. run_file_dialog fills in the start folder and hands the request
 * to an installed hook, or, in the GUI thread of a widget application only, to show_file_dialog or
 * show_folder_dialog. Filter texts use the "description|pattern|" form that make_filter_text
 * writes and name_filters turns into the toolkit's filters. dlgFile turns its mode and a proposed
 * name into a request; the choosers build one from a format list.
 */
#include "dlgFile.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "log_access.h"
#include "plugin_manager.h"
#include "vek_errors.h"
#include "vek_path.h"

namespace {

constexpr const char* unit = "dlgFile";
constexpr int no_format_list_line = 448;  // choose_image_files in a mode without a format list

// The dialogs live in the GUI thread only, and a guarded pointer forgets an
// owner window that was closed and deleted.
QPointer<QWidget>& owner_window() {
    static QPointer<QWidget> window;
    return window;
}

// When set, run_file_dialog gives each request to this hook instead of showing a dialog;
// set_file_chooser_hook swaps it.
file_chooser_hook& chooser_hook() {
    static file_chooser_hook hook;
    return hook;
}

// A null owner falls back to the process-wide owner window, which is itself null once that window
// was deleted.
QWidget* owner_or_default(QWidget* owner) { return owner ? owner : get_owner_window(); }

// Like the owner window, set and read in the GUI thread only.
std::string& start_folder() {
    static std::string folder;
    return folder;
}

// Whether a proposed name says where it lies.
bool names_a_folder(const std::string& file) { return file.find_first_of("/\\") != std::string::npos; }

// The toolkit's name filters for a "description|pattern|" filter text. The
// toolkit reads the patterns of an entry from the parentheses at the end of
// its text, separated by blanks.
QStringList name_filters(const std::string& filter) {
    // Parts come in description and pattern pairs, and the closing "||" yields an empty
    // description that ends the loop. For example, "TIFF Files (*.tif)|*.tif||" splits into "TIFF
    // Files (*.tif)", "*.tif", "" and "", and gives one filter, "TIFF Files (*.tif)".
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        if (description.isEmpty()) break;
        const int open = description.lastIndexOf('(');
        // A pattern list already in the description is dropped, so the toolkit reads the patterns
        // only from the second part; a description that begins with "(" is kept whole.
        if (open > 0 && description.endsWith(')')) description = description.left(open).trimmed();
        QString patterns = parts[i + 1];
        // The filter text separates patterns with ";" and the toolkit with blanks, so
        // "*.mrk;*.apm" becomes "*.mrk *.apm".
        patterns.replace(';', ' ');
        filters << description + " (" + patterns + ")";
    }
    return filters;
}

// The extensions of the "*.ext" patterns of a name filter such as
// "TIFF Files (*.tif)", in their order.
QStringList filter_extensions(const QString& name_filter) {
    static const QRegularExpression patterns(R"(\(([^()]*)\)$)");
    // Only plain "*.ext" patterns count: "Markers (*.mrk *.apm)" gives mrk and apm, while "*" or
    // "*.*" gives nothing, because the extension may not hold "*" or "?".
    static const QRegularExpression one_extension(R"(^\*\.([^*?]+)$)");
    QStringList extensions;
    const QRegularExpressionMatch match = patterns.match(name_filter);
    if (!match.hasMatch()) return extensions;
    for (const QString& pattern : match.captured(1).split(' ', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch ext = one_extension.match(pattern);
        if (ext.hasMatch()) extensions << ext.captured(1);
    }
    return extensions;
}

// The extension a name typed without one receives: that of the filter
// selected; where the filter offers several, the default extension, else
// the filter's first.
QString suffix_for(const QString& name_filter, const QString& default_suffix) {
    const QStringList extensions = filter_extensions(name_filter);
    // Example: one extension gives that one even when a default is set; "mrk" and "apm" with
    // default "apm" give "apm"; with no default they give "mrk"; a filter with no plain pattern
    // gives the default, which may be empty.
    if (extensions.size() == 1 || (default_suffix.isEmpty() && !extensions.isEmpty())) return extensions.front();
    return default_suffix;
}

// A file that the dialog must not return because it cannot be written.
QString write_protected(const QStringList& files) {
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.exists() && !info.isWritable()) return file;
    }
    return QString();
}

// Only the first folder selected is returned; chosen is left as it was on cancel or an empty
// selection.
bool show_folder_dialog(const file_dialog_request& request, std::vector<std::string>& chosen) {
    QFileDialog dialog(request.owner);
    if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!request.initial_dir.empty()) dialog.setDirectory(QString::fromStdString(request.initial_dir));
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList folders = dialog.selectedFiles();
    if (folders.isEmpty()) return false;
    chosen.assign(1, folders.front().toStdString());
    return true;
}

bool show_file_dialog(const file_dialog_request& request, std::vector<std::string>& chosen) {
    namespace flags = file_dialog_flags;
    QFileDialog dialog(request.owner);
    if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
    if (request.dialog == file_dialog_request::kind::save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // On saving, the toolkit asks before overwriting only when the request has
        // overwrite_prompt.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & flags::overwrite_prompt) == 0);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Without file_must_exist, an open dialog also accepts a name that does not exist, and
        // only one.
        if (request.flags & flags::file_must_exist)
            dialog.setFileMode(request.multi_select() ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        else
            dialog.setFileMode(QFileDialog::AnyFile);
    }

    const QStringList filters = name_filters(request.filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // filter_index counts from 1; an index out of range leaves the toolkit's own choice of filter.
    if (request.filter_index >= 1 && request.filter_index <= filters.size())
        dialog.selectNameFilter(filters[request.filter_index - 1]);

    // A name typed without an extension gets the one of the chosen format.
    const QString default_suffix = QString::fromStdString(request.default_extension);
    // The suffix follows the filter selected at the start, and the connection below changes it
    // each time the user picks another filter.
    dialog.setDefaultSuffix(filters.isEmpty() ? default_suffix
                                              : suffix_for(dialog.selectedNameFilter(), default_suffix));
    QObject::connect(&dialog, &QFileDialog::filterSelected,
                     [&](const QString& filter) { dialog.setDefaultSuffix(suffix_for(filter, default_suffix)); });

    if (!request.initial_dir.empty()) dialog.setDirectory(QString::fromStdString(request.initial_dir));
    if (!request.file_name.empty()) dialog.selectFile(QString::fromStdString(request.file_name));

    // A write-protected choice shows a warning and opens the dialog again, until the user picks a
    // writable name or cancels.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return false;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return false;
        if (request.flags & flags::no_read_only_return) {
            const QString refused = write_protected(files);
            if (!refused.isEmpty()) {
                QMessageBox::warning(&dialog, dialog.windowTitle(),
                                     QObject::tr("%1\nThe file is write-protected. Choose another name.").arg(refused));
                continue;
            }
        }
        chosen.clear();
        for (const QString& file : files) chosen.push_back(file.toStdString());
        // The selected filter is counted from 1 and written back through the request; a selection
        // that is not in the list gives 0.
        request.chosen_filter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        return true;
    }
}

// Splits a plug-in registry's flat list (description, extension, ...) into
// the two lists of a chooser.
void split_format_pairs(const std::vector<std::string>& flat, std::vector<std::string>& descriptions,
                        std::vector<std::string>& extensions) {
    // A last description without its extension is dropped.
    for (size_t i = 0; i + 1 < flat.size(); i += 2) {
        descriptions.push_back(flat[i]);
        extensions.push_back(flat[i + 1]);
    }
}

// The file dialog of the one- and several-format choosers.
file_dialog_request chooser_request(bool open, const std::string& filter, const std::string& title, QWidget* owner) {
    namespace flags = file_dialog_flags;
    file_dialog_request request;
    request.dialog = open ? file_dialog_request::kind::open : file_dialog_request::kind::save;
    // Open wants an existing folder and file; save asks before overwriting and refuses
    // write-protected files. Neither allows multi-select, so the dialog returns one name.
    request.flags = open ? flags::path_must_exist | flags::file_must_exist
                         : flags::path_must_exist | flags::overwrite_prompt | flags::no_read_only_return;
    request.filter = filter;
    request.title = title;
    request.owner = owner_or_default(owner);
    return request;
}

bool run_single(const file_dialog_request& request, std::string& file) {
    std::vector<std::string> chosen;
    // Only the first name is kept; file stays as it was when the dialog was cancelled or gave no
    // name.
    if (!run_file_dialog(request, chosen) || chosen.empty()) return false;
    file = chosen.front();
    return true;
}

}  // namespace

bool widgets_allowed_here(const std::string& what) {
    const QCoreApplication* app = QCoreApplication::instance();
    // qobject_cast gives null for a core or GUI-only application and for no application at all, so
    // each of these is refused, as is every thread but the application's.
    if (qobject_cast<const QApplication*>(app) && QThread::currentThread() == app->thread()) return true;
    log_text(log_critical, what + " was refused: windows are made only in the GUI thread of a widget application");
    return false;
}

void set_owner_window(QWidget* owner) { owner_window() = owner; }

void set_dialog_start_folder(const std::string& folder) { start_folder() = folder; }

const std::string& get_dialog_start_folder() { return start_folder(); }

QWidget* get_owner_window() { return owner_window().data(); }

file_chooser_hook set_file_chooser_hook(file_chooser_hook hook) {
    // The previous hook is returned so that a caller can put it back; an empty hook brings back
    // the real dialogs.
    return std::exchange(chooser_hook(), std::move(hook));
}

bool run_file_dialog(const file_dialog_request& asked, std::vector<std::string>& chosen) {
    file_dialog_request request = asked;
    // The caller's request is copied and left untouched apart from chosen_filter. The start folder
    // is used only when neither an initial folder nor a proposed name with a folder is given.
    if (request.initial_dir.empty() && !names_a_folder(request.file_name)) request.initial_dir = start_folder();
    // Preset to the filter asked for, so a cancelled dialog, a refusal or a hook that leaves it
    // alone reports that filter.
    request.chosen_filter = request.filter_index;
    bool accepted = false;
    if (chooser_hook()) {
        std::vector<std::string> answer;
        // The hook's answer reaches chosen only on acceptance, so chosen keeps its content when
        // the hook refuses.
        accepted = chooser_hook()(request, answer);
        if (accepted) chosen = std::move(answer);
    } else if (!widgets_allowed_here(request.dialog == file_dialog_request::kind::folder ? "The folder dialog"
                                                                                        : "The file dialog")) {
        accepted = false;
    } else if (request.dialog == file_dialog_request::kind::folder) {
        accepted = show_folder_dialog(request, chosen);
    } else {
        accepted = show_file_dialog(request, chosen);
    }
    asked.chosen_filter = request.chosen_filter;
    return accepted;
}

namespace {

// The entry's name: the description followed by " Files", where a
// description that already ends in the word "file" or "files" (whatever the
// case) gives that word up, so that "LUT file" reads "LUT Files", not
// "LUT file Files".
std::string files_entry_name(const std::string& description) {
    // The word counts only after a blank: "LUT file" gives "LUT Files", while "Profile" gives
    // "Profile Files" and a bare "Files" gives "Files Files", as no blank precedes the word.
    std::string name = description;
    for (const char* word : {"files", "file"}) {
        const std::size_t length = std::char_traits<char>::length(word);
        if (name.size() <= length) continue;
        const std::size_t at = name.size() - length;
        if (name[at - 1] != ' ' || to_lower(name.substr(at)) != word) continue;
        // Every blank before the word goes with it.
        name.erase(name.find_last_not_of(' ', at - 1) + 1);
        break;
    }
    return name + " Files";
}

}  // namespace

std::string make_filter_text(const std::vector<std::string>& descriptions, const std::vector<std::string>& extensions,
                             bool available_entry) {
    // The shorter list sets the number of entries; the extra ones of the longer list are ignored.
    const size_t count = std::min(descriptions.size(), extensions.size());
    std::string text;
    if (available_entry) {
        std::string patterns;
        for (size_t i = 0; i < count; ++i) {
            if (i) patterns += ";";
            patterns += "*." + extensions[i];
        }
        // Example: "Geometry Markers" and "Geometry Markers v.2.52" with mrk and apm give
        // "Available Files (*.mrk;*.apm)|*.mrk;*.apm|", followed by one entry for each format.
        text += "Available Files (" + patterns + ")|" + patterns + "|";
    }
    for (size_t i = 0; i < count; ++i)
        text += files_entry_name(descriptions[i]) + " (*." + extensions[i] + ")|*." + extensions[i] + "|";
    // The extra "|" ends the text with "||", the empty description at which name_filters stops.
    return text + "|";
}

// ---------------------------------------------------------------- dlgFile

dlgFile::dlgFile(int mode_, QWidget* owner_window) : mode(mode_) { init(owner_window); }

dlgFile::dlgFile(int mode_, const std::vector<std::string>& descriptions_, const std::vector<std::string>& extensions_,
                 QWidget* owner_window)
    : mode(mode_) {
    init(owner_window);
    descriptions = descriptions_;
    extensions = extensions_;
}

void dlgFile::init(QWidget* owner_window) {
    namespace f = file_dialog_flags;
    struct mode_info {
        const char* title;
        bool open;
        unsigned flags;
    };
    // The table is indexed by mode; a mode outside 0 to 5 gets an empty title, an open dialog and
    // no flags of its own.
    static const mode_info modes[] = {
        {"Save As", false, f::overwrite_prompt | f::no_read_only_return},
        {"New", false, f::overwrite_prompt | f::no_read_only_return},
        {"Open", true, f::file_must_exist | f::allow_multi_select},
        {"Append", true, f::file_must_exist | f::allow_multi_select | f::no_read_only_return},
        {"Import", true, f::file_must_exist | f::allow_multi_select},
        {"Export", false, f::overwrite_prompt},
    };
    const mode_info known = mode >= 0 && mode < 6 ? modes[mode] : mode_info{"", true, 0};
    owner = owner_or_default(owner_window);
    title = known.title;
    open_flag = known.open;
    // Explorer style and sizing are set in every mode.
    flags = f::explorer | f::enable_sizing | known.flags;
}

void dlgFile::clear_formats() {
    extensions.clear();
    descriptions.clear();
}

void dlgFile::add_format(const std::string& description, const std::string& extension) {
    descriptions.push_back(description);
    extensions.push_back(extension);
}

// Needs more than one format and is never offered in save_as or export_file mode; its entry comes
// first in the filter list.
bool dlgFile::offers_all_formats() const { return descriptions.size() > 1 && mode != save_as && mode != export_file; }

file_dialog_request dlgFile::make_request(const std::string& file) const {
    const bool available = offers_all_formats();
    file_dialog_request request;
    request.dialog = open_flag ? file_dialog_request::kind::open : file_dialog_request::kind::save;
    request.mode = mode;
    request.flags = flags;
    request.title = title;
    request.filter = make_filter_text(descriptions, extensions, available);
    // A name beginning with "*" (a pattern such as "*.mrk") is proposed whole; otherwise
    // get_base_name's result is proposed, and the folder is chosen below.
    request.file_name = !file.empty() && file[0] == '*' ? file : get_base_name(file);
    const std::string extension = get_extension(file);
    const std::string wanted = to_lower(extension);
    const size_t count = std::min(descriptions.size(), extensions.size());
    // Extensions are compared whatever their case, and the last match wins. It is shifted by one
    // when the Available entry comes first, so "a.APM" with mrk and apm selects entry 3.
    for (size_t i = 0; i < count; ++i)
        if (to_lower(extensions[i]) == wanted) request.filter_index = static_cast<int>(i) + 1 + (available ? 1 : 0);
    // A name without an extension takes fallback_extension as its default suffix.
    request.default_extension = extension.empty() ? fallback_extension : extension;
    // A name without a folder lies in the current folder, unless the program
    // names another for its dialogs.
    if (!initial_dir.empty())
        request.initial_dir = initial_dir;
    else if (!names_a_folder(file) && !start_folder().empty())
        request.initial_dir = start_folder();
    else
        request.initial_dir = get_abs_dir(file);
    request.owner = owner;
    return request;
}

bool dlgFile::run(std::string& file, int* format) {
    const file_dialog_request request = make_request(file);
    if (!run_single(request, file)) return false;
    if (format) {
        // The entry offering all formats together comes first when present.
        const int index = request.chosen_filter - 1 - (offers_all_formats() ? 1 : 0);
        const int count = static_cast<int>(std::min(descriptions.size(), extensions.size()));
        *format = index >= 0 && index < count ? index : -1;
    }
    return true;
}

bool dlgFile::run(std::vector<std::string>& names, const std::string& file) {
    std::vector<std::string> chosen;
    if (!run_file_dialog(make_request(file), chosen) || chosen.empty()) return false;
    names.clear();
    // Modes without allow_multi_select (Save As, New, Export) keep only the first name; names is
    // emptied only once the dialog returned names.
    if (flags & file_dialog_flags::allow_multi_select)
        names = std::move(chosen);
    else
        names.push_back(chosen.front());
    return true;
}

// ---------------------------------------------------------------- choosers

bool choose_file(bool open, const std::string& description, const std::string& extension, std::string& file,
                 const std::string& title, QWidget* owner) {
    // A single format gets no Available entry; the proposed name is passed whole and the format's
    // extension is the default suffix.
    file_dialog_request request =
        chooser_request(open, make_filter_text({description}, {extension}, false), title, owner);
    request.file_name = file;
    request.default_extension = extension;
    return run_single(request, file);
}

bool choose_format_file(bool open, const std::vector<std::string>& descriptions,
                        const std::vector<std::string>& extensions, std::string& file, const std::string& title,
                        QWidget* owner) {
    // The Available entry comes first whenever there is more than one format, for saving as well
    // as opening.
    const bool available = std::min(descriptions.size(), extensions.size()) > 1;
    file_dialog_request request =
        chooser_request(open, make_filter_text(descriptions, extensions, available), title, owner);
    // An existing folder opens the dialog in it with no name proposed; any other text is proposed
    // whole as the name.
    if (is_directory(file))
        request.initial_dir = file;
    else
        request.file_name = file;
    request.default_extension = get_extension(file);
    return run_single(request, file);
}

bool choose_folder(const std::string& title, std::string& folder, QWidget* owner) {
    file_dialog_request request;
    request.dialog = file_dialog_request::kind::folder;
    request.title = title;
    request.owner = owner_or_default(owner);
    request.initial_dir = folder;
    // folder is replaced only when the user accepts a folder.
    return run_single(request, folder);
}

bool choose_geometry_markers_file(bool open, std::string& file, QWidget* owner) {
    // An empty title leaves the toolkit's own title for the dialog.
    return choose_format_file(open, {"Geometry Markers", "Geometry Markers v.2.52"}, {"mrk", "apm"}, file, "", owner);
}

bool choose_image_markers_file(bool open, std::string& file, QWidget* owner) {
    return choose_format_file(
        open, {"Standard Image Markers", "Standard Image Markers v.2.52", "Standard Image Markers v.2.00"},
        {"mrk", "mpt", "inm"}, file, "", owner);
}

bool choose_image_files(int mode, std::vector<std::string>& names, const std::string& file, QWidget* owner) {
    std::vector<std::string> formats;
    // The mode picks the write or read list of the 2D plug-in registry; any other mode, New
    // included, throws vek::FileError before any dialog is shown.
    switch (mode) {
        case dlgFile::save_as:
        case dlgFile::export_file:
            formats = vek::get_2dio().getSupportedExtensionsWrite();
            break;
        case dlgFile::open:
        case dlgFile::append:
        case dlgFile::import:
            formats = vek::get_2dio().getSupportedExtensionsRead();
            break;
        default:
            throw vek::FileError(unit, no_format_list_line, "File error!");
    }
    std::vector<std::string> descriptions, extensions;
    // The registry gives one flat list of description and extension pairs.
    split_format_pairs(formats, descriptions, extensions);
    dlgFile dialog(mode, descriptions, extensions, owner);
    return dialog.run(names, file);
}

bool choose_image_file(bool open, std::string& file, QWidget* owner) {
    // Unlike choose_image_files, this goes through choose_format_file: one name only, and the
    // Available entry whenever there is more than one format, also for saving.
    const std::vector<std::string> formats =
        open ? vek::get_2dio().getSupportedExtensionsRead() : vek::get_2dio().getSupportedExtensionsWrite();
    std::vector<std::string> descriptions, extensions;
    split_format_pairs(formats, descriptions, extensions);
    return choose_format_file(open, descriptions, extensions, file, "", owner);
}
