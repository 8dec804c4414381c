// File dialogs and choosers: every file and folder selection of the system
// goes through here. dlgFile runs the open or save dialog in one of six modes
// with a list of formats; the choosers around it offer one format, several,
// the image-file plug-ins' formats or the marker formats, and the folder
// browser. A process-wide owner window parents every dialog given none.
//
// A chooser returns true when the user accepted a name and false when the
// dialog was cancelled; on false its file arguments keep their values.
//
// Tests answer the dialogs through set_file_chooser_hook instead of showing
// them; the hook receives exactly what the dialog would have been given.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

// Widgets live in the GUI thread: made or shown in another, the toolkit waits
// for good. True when the calling thread is that of the process's widget
// application; otherwise a log record (level 1) says that `what` was refused
// and why, and the result is false. A function that would make a window
// off that thread gives its failed result instead.
bool widgets_allowed_here(const std::string& what);

// The window that parents dialogs given no owner; none at first.
void set_owner_window(QWidget* owner);
QWidget* get_owner_window();

// Options of a file dialog, with the values of the common dialog flags they
// stand for, so that callers and tests can speak of them as numbers.
namespace file_dialog_flags {
constexpr unsigned overwrite_prompt = 0x2;        // ask before replacing a file
constexpr unsigned allow_multi_select = 0x200;    // several names may be chosen
constexpr unsigned path_must_exist = 0x800;       // the folder must exist
constexpr unsigned file_must_exist = 0x1000;      // the file must exist
constexpr unsigned no_read_only_return = 0x8000;  // a write-protected file is refused
constexpr unsigned explorer = 0x80000;
constexpr unsigned enable_sizing = 0x800000;
}  // namespace file_dialog_flags

// Everything a file or folder dialog is shown with.
struct file_dialog_request {
    enum class kind { open, save, folder };
    kind dialog = kind::open;
    int mode = -1;                  // the dlgFile mode; -1 for the choosers that use none
    unsigned flags = 0;             // file_dialog_flags
    std::string title;              // caption (the prompt of the folder browser); empty: the toolkit's
    std::string filter;             // "description|pattern|...|" pairs closed by one more "|"
    int filter_index = 0;           // 1-based entry of filter to preselect; 0: none
    std::string file_name;          // the name proposed in the dialog
    std::string initial_dir;        // empty: the toolkit chooses
    std::string default_extension;  // given to a name typed without one where the filter does not tell
    QWidget* owner = nullptr;       // parent of the dialog
    // The answer beside the names: the 1-based entry of filter selected when
    // the dialog was accepted (0: unknown). A hook may set it.
    mutable int chosen_filter = 0;

    bool multi_select() const { return (flags & file_dialog_flags::allow_multi_select) != 0; }
};

// The folder a dialog starts in when neither its caller nor the name it
// proposes gives one (a name without a folder, "*.ext" or none); empty, the
// default, leaves that to the caller's current folder or the toolkit. A
// program sets it to the folder of the document it works on, so that every
// dialog starts beside it.
void set_dialog_start_folder(const std::string& folder);
const std::string& get_dialog_start_folder();

// Answers a request instead of a dialog: returns true for acceptance and puts
// the chosen names (full names) into chosen.
using file_chooser_hook = std::function<bool(const file_dialog_request&, std::vector<std::string>& chosen)>;

// Installs a hook (an empty one shows the real dialogs again); returns the
// one installed before.
file_chooser_hook set_file_chooser_hook(file_chooser_hook hook);

// Shows the dialog of a request (or asks the hook); true when accepted. A
// request without a folder of its own starts in the start folder: the hook
// sees it there too.
bool run_file_dialog(const file_dialog_request& request, std::vector<std::string>& chosen);

// The filter text of a list of formats: with available_entry, first an entry
// offering all of them together.
std::string make_filter_text(const std::vector<std::string>& descriptions, const std::vector<std::string>& extensions,
                             bool available_entry);

class dlgFile {
public:
    // What the user is doing with the file; the name of the mode is the
    // dialog's title.
    enum mode_t { save_as = 0, new_file = 1, open = 2, append = 3, import = 4, export_file = 5 };

    explicit dlgFile(int mode, QWidget* owner = nullptr);
    dlgFile(int mode, const std::vector<std::string>& descriptions, const std::vector<std::string>& extensions,
            QWidget* owner = nullptr);

    void clear_formats();
    void add_format(const std::string& description, const std::string& extension);
    void set_initial_dir(const std::string& dir) { initial_dir = dir; }
    // Where the selected filter offers several formats, the extension a name
    // typed without one receives when the proposed name has none to give (a
    // filter of one format gives its own).
    void set_default_extension(const std::string& extension) { fallback_extension = extension; }
    const std::string& get_initial_dir() const { return initial_dir; }

    // Single selection: on acceptance file receives the chosen name and, when
    // given, format the index of the format whose filter was selected (-1
    // when the dialog does not tell or the entry of all formats was).
    bool run(std::string& file, int* format = nullptr);
    // Multi selection (one name in the modes that choose one), in the same
    // folder as the single run: on acceptance names receives the chosen
    // names.
    bool run(std::vector<std::string>& names, const std::string& file);

    int get_mode() const { return mode; }
    const std::vector<std::string>& get_extensions() const { return extensions; }
    const std::vector<std::string>& get_descriptions() const { return descriptions; }

private:
    void init(QWidget* owner_window);
    // The filter's first entry offers all formats together.
    bool offers_all_formats() const;
    // The request of both runs: the proposal's base name in its folder (or
    // the initial folder when one is set).
    file_dialog_request make_request(const std::string& file) const;

    int mode;
    std::vector<std::string> extensions;  // without the dot; entry i belongs to descriptions[i]
    std::vector<std::string> descriptions;
    std::string title;
    std::string initial_dir;  // empty when not set
    std::string fallback_extension;
    bool open_flag = true;  // open dialog, else save dialog
    unsigned flags = 0;
    QWidget* owner = nullptr;
};

// One format: open or save a file of that format.
bool choose_file(bool open, const std::string& description, const std::string& extension, std::string& file,
                 const std::string& title, QWidget* owner = nullptr);
// Several formats, offered together first.
bool choose_format_file(bool open, const std::vector<std::string>& descriptions,
                        const std::vector<std::string>& extensions, std::string& file, const std::string& title,
                        QWidget* owner = nullptr);
bool choose_folder(const std::string& title, std::string& folder, QWidget* owner = nullptr);

// The formats of the image-file plug-ins: readable ones to open, writable
// ones to save.
bool choose_image_file(bool open, std::string& file, QWidget* owner = nullptr);
// vek::FileError when the mode has no format list (New and unknown modes).
bool choose_image_files(int mode, std::vector<std::string>& names, const std::string& file, QWidget* owner = nullptr);

bool choose_geometry_markers_file(bool open, std::string& file, QWidget* owner = nullptr);
bool choose_image_markers_file(bool open, std::string& file, QWidget* owner = nullptr);
