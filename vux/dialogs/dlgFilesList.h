// Two modal dialogs the project library offers its host: "Files List"
// collects files of given extensions from several folders, "Choose Folder"
// walks to a folder. Both list a folder the way dialog list boxes always
// have: "[..]" for the parent, "[name]" for each subfolder, then the files;
// the "drives" combo box offers the roots this system has, "/" and the
// user's home folder, as "[-/-]" and "[-/home/user-]". Both keep a folder
// text that follows the process's current directory, and both move the
// current directory while they run.
#pragma once

#include <QDialog>

#include <QString>

#include <string>
#include <unordered_set>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;

namespace vux_dialogs {

// The entries of a folder listing, sorted without regard to case: "[..]"
// (unless the folder is the root), "[name]" for each subfolder, then the
// files whose extension is one of extensions (compared without regard to
// case; every file when extensions is empty). Hidden entries are left out.
// Empty when the folder cannot be read.
std::vector<std::string> folder_entries(const std::string& folder, const std::vector<std::string>& extensions,
                                        bool with_folders = true);
// The drive entries: "[-/-]" and "[-" + home folder + "-]".
std::vector<std::string> drive_entries();
// The folder a drive entry names ("" when the text is no drive entry).
std::string drive_of(const std::string& entry);

// What both dialogs share: the folder with its edit, the folder list, the
// drives, and the walking between folders and drives.
class folder_dialog : public QDialog {
    Q_OBJECT
public:
    explicit folder_dialog(QWidget* parent);

    std::string get_dir() const { return folder; }
    // Changes the current directory into folder; on success the dialog's
    // folder becomes the current directory.
    bool set_dir(const std::string& folder);

    void accept() override {
        if (!ok_held_back) OnOK();
    }
    void reject() override { OnCancel(); }
    // Off the GUI thread the dialog is not shown: exec gives Rejected and a
    // log record says why, rather than waiting for good.
    int exec() override;
    void setVisible(bool visible) override;

public slots:
    void on_sel_change_combo_drive();
    void on_kill_focus_edit_dir();

protected:
    void showEvent(QShowEvent* event) override;
    virtual bool OnInitDialog() = 0;
    virtual void OnOK() = 0;
    virtual void OnCancel() = 0;
    virtual void fill_list_tree() = 0;
    void fill_combo_drive();
    // Changes into the subfolder an entry names ("..": the parent); on
    // success the folder becomes the current directory.
    bool enter_subfolder(const std::string& name);
    // Keeps an OK that comes with the key or click that refused a typed
    // folder from closing the dialog.
    void hold_back_ok();

    std::string folder;
    std::string start_folder;
    bool initialised = false;
    bool asking = false;        // the question about a new folder is open
    bool ok_held_back = false;  // a typed folder was just refused

    QLineEdit* edit_dir;
    QListWidget* list_tree;
    QComboBox* combo_drive;
};

}  // namespace vux_dialogs

class dlgFilesList : public vux_dialogs::folder_dialog {
    Q_OBJECT
public:
    explicit dlgFilesList(QWidget* parent = nullptr);

    bool add_ext(const std::string& extension);
    // Adds an existing file (or folder) to the chosen files, by its full
    // name; false when it does not exist. The dialog's folder becomes the
    // current directory.
    bool add_file(const std::string& name);
    std::vector<std::string> get_files() const { return files; }
    void clear_ext_list() { extensions.clear(); }
    void clear_files_list();

    // A chosen file as the list of chosen files shows it: the full name, or
    // "..." and its last 37 characters when it is longer than 40 characters
    // (UTF-8 characters, not bytes).
    static std::string display_name(const std::string& full_name);

public slots:
    void on_dbl_clk_list_tree();
    void on_dbl_clk_list_files();
    void on_add_all();
    void on_remove_all();
    void on_add();
    void on_remove();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void fill_list_tree() override;

private:
    // An entry of either list: the text shown, the name it stands for (the
    // entry itself, or a chosen file's full name), whether that is a folder,
    // and its group.
    struct list_entry {
        QString text;
        std::string name;
        bool folder;
        int rank;
    };
    int rank(const std::string& name, bool folder) const;
    list_entry make_list_entry(const std::string& shown, const std::string& name, bool folder) const;
    static bool sorts_before(const list_entry& a, const list_entry& b);
    static void show_entries(QListWidget* list, const std::vector<list_entry>& entries);
    static void sort_list(QListWidget* list, std::vector<list_entry>& entries);
    void insert_sorted(QListWidget* list, const list_entry& entry);
    void fill_list_files();
    // The names of the chosen files that lie in the dialog's folder.
    std::unordered_set<std::string> chosen_here() const;
    // The folder the folder list shows: the current directory, or the
    // folder's text when the current directory has gone.
    std::string here() const;
    // Tells the user which files are not there and which cannot be read.
    void refuse_gone(const std::vector<std::string>& gone, const std::vector<std::string>& unreadable);
    bool add_file_to_list_files(int index);

    std::vector<std::string> extensions;
    std::vector<std::string> files;          // full names
    std::vector<std::string> display_names;  // same order as files

    QListWidget* list_files;
};

class dlgFolder : public vux_dialogs::folder_dialog {
    Q_OBJECT
public:
    explicit dlgFolder(QWidget* parent = nullptr);

public slots:
    void on_dbl_clk_list_tree();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void fill_list_tree() override;
};
