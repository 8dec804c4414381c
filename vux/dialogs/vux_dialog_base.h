// What every project dialog shares: the exchange between controls and
// records with its validation, the conversion of file names (shown relative
// to the project file, stored absolute), the page and modal-dialog bases
// that run the initialisation, OK and Cancel in one order, and the property
// sheet the project sheet derives from.
//
// A page stores its controls when it is hidden and reloads them when it is
// shown, so turning to another page of a sheet keeps what was typed. A page
// whose values fail validation is not left: the sheet stays on it (also when
// asked to close) and the page keeps what the user typed. Cancel
// writes back a copy taken when the dialog was initialised and then shows
// the restored values again, so a later hide stores nothing stale.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace vux_dialogs {

// A file name as a dialog shows it: relative to the project file.
std::string shown_name(const std::string& name, const std::string& project_file);
// A file name as a dialog stores it: the typed text taken against the folder
// of the project file, also when that folder or the one typed does not exist
// yet (get_full_name), so the current directory plays no part.
std::string stored_name(const std::string& text, const std::string& project_file);
// The same for an edit that showed `shown` for the record's `field`: an
// untouched edit leaves the field as it is, so that showing and storing a
// name never changes it.
std::string stored_name(const std::string& text, const std::string& shown, const std::string& field,
                        const std::string& project_file);

// What a chooser is given to open in the folder of a name: the name taken
// against the project file's folder (a loaded project holds its names
// relative), or, for no name, that folder itself when it exists.
std::string proposed_name(const std::string& name, const std::string& project_file);

// A number as the user typed it, read by the rule of the project's files
// (which write a decimal comma): the decimal sign is a comma or a point,
// never a thousands separator, digits are never grouped, white space at the
// ends is ignored, the minus sign of typesetting (U+2212) is a minus,
// whatever the user's locale. False (value unchanged) for
// anything else, infinities, NaN and numbers beyond a double included. The
// calibration program's number edits read by this same rule.
bool read_typed_number(const QString& text, double& value);

// While one lives, a value that fails validation is not shown to the user:
// its message is kept in the text given, for a caller that asks one
// question instead. GUI thread only.
class held_validation {
public:
    explicit held_validation(std::string& message);
    ~held_validation();
    held_validation(const held_validation&) = delete;
    held_validation& operator=(const held_validation&) = delete;

private:
    std::string* previous_;
};

// Runs a read or write of a file from a button: an error of the reader or
// writer is shown to the user (vek::message) instead of leaving the slot.
// False when it failed.
bool report_errors(const std::function<void()>& work, const std::string& file);

// Read and Write of a features dialog: the chooser proposes name, or the
// project file's folder followed by "*." + extension when name is empty;
// work runs on the chosen file with its errors shown, and the chosen file
// lands in name when work succeeded. False when the user cancelled; name
// is as it was then and when work failed.
bool features_file_command(bool open, std::string& name, const std::string& project_file,
                           const std::string& description, const std::string& extension,
                           const std::function<void(const std::string&)>& work);

// One exchange between controls and fields. A number is shown with 15
// significant digits. A value the user has not edited since it was shown is
// neither checked nor stored back, so that looking at a value never rounds
// it and a text from a file longer than its edit allows never locks the
// dialog. A typed text is trimmed of white space at its ends and may not
// hold ";" or a line break, as the files trim and cut their values. Saving
// stops at the first value that fails validation: the user is told
// (vek::message) what is allowed, the control gets the focus, and the
// fields after it keep their values.
class exchange {
public:
    explicit exchange(bool save) : save_(save) {}
    bool saving() const { return save_; }
    bool ok() const { return ok_; }

    // A number limited to [min, max].
    void number(QLineEdit* edit, double& field, double min, double max);
    // A number with no range.
    void number(QLineEdit* edit, double& field);
    void integer(QLineEdit* edit, int& field, int min, int max);
    // A text of at most max_chars characters.
    void text(QLineEdit* edit, std::string& field, int max_chars);
    // A file name of at most max_chars characters: kept as typed, a blank
    // in front included; one that ends with a blank is refused.
    void name(QLineEdit* edit, std::string& field, int max_chars);

private:
    bool fail(QLineEdit* edit, const std::string& message);
    void take(QLineEdit* edit, std::string& field, int max_chars, bool file_name);
    bool number_text(QLineEdit* edit, double& value);

    bool save_;
    bool ok_ = true;
};

// How a number is shown in an edit: 15 significant digits, never the
// user's decimal separator.
QString number_text(double value);

// Builders of the controls the dialogs are made of.
QLineEdit* make_edit(QWidget* parent, const QString& object_name);
QPushButton* make_browse_button(QWidget* parent, const QString& object_name);
QPushButton* make_button(QWidget* parent, const QString& text, const QString& object_name);
// A row of a grid: label, edit and, when browse is given, its button.
void add_row(QGridLayout* grid, int row, const QString& label, QLineEdit* edit, QPushButton* browse = nullptr);

// A page of a property sheet.
class vux_page : public QWidget {
    Q_OBJECT
public:
    explicit vux_page(bool read_only, QWidget* parent = nullptr);

    // save 1: controls into the records; save 0: records into the controls.
    // False when a value failed validation.
    virtual int UpdateData(int save) = 0;
    // Runs once, when the page is first shown.
    virtual bool OnInitDialog() = 0;
    virtual void OnOK();
    // Writes the copy taken at initialisation back (nothing when the page
    // was never initialised) and shows it.
    virtual void OnCancel();
    bool initialised() const { return initialised_; }
    bool is_read_only() const { return read_only_; }
    // The page was hidden with values that failed validation: its controls
    // hold what the user typed, which the records do not. Shown again, the
    // page keeps them instead of reloading the records.
    bool holds_unstored_edits() const { return unstored_; }

protected:
    virtual void restore_copy() = 0;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void OnShowWindow(bool show);

    bool read_only_;

private:
    bool initialised_ = false;
    bool unstored_ = false;
};

// A page of file names, each in an edit of at most 256 characters with a
// "..." button beside it: shown relative to the project file, stored
// absolute, copied at initialisation for Cancel.
class vux_names_page : public vux_page {
    Q_OBJECT
public:
    vux_names_page(const std::string& project_file, bool read_only, QWidget* parent = nullptr);

    int UpdateData(int save) override;
    // Shows the names and takes the copy.
    bool OnInitDialog() override;

protected:
    void restore_copy() override;
    // Adds a row for field to grid; returns its "..." button, named
    // role + "_button" (the edit is role + "_edit").
    QPushButton* add_name(QGridLayout* grid, int row, const QString& label, const QString& role, std::string& field);
    // Lets the user choose a name straight into field (chooser returns true
    // when a name was accepted). What was typed into the other edits is
    // stored first, so that showing the chosen name does not lose it.
    void browse(std::string& field, const std::function<bool(std::string&)>& chooser);
    // The edits in the order they were added.
    const std::vector<QLineEdit*>& name_edits() const { return edits; }

private:
    const std::string& project_file;
    std::vector<std::string*> fields;
    std::vector<QLineEdit*> edits;
    std::vector<std::string> text;   // edit texts
    std::vector<std::string> shown;  // what each edit was last given
    std::vector<std::string> saved;  // copy for Cancel
};

// A modal dialog: OK stores and closes only when the values pass, Cancel
// (also Escape and the close box) restores the copy and closes.
class vux_dialog : public QDialog {
    Q_OBJECT
public:
    explicit vux_dialog(bool read_only);

    virtual int UpdateData(int save) = 0;
    virtual bool OnInitDialog() = 0;
    virtual void OnOK();
    virtual void OnCancel();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    // Off the GUI thread the dialog is not shown: exec gives Rejected and a
    // log record says why, rather than waiting for good.
    int exec() override;
    void setVisible(bool visible) override;

protected:
    virtual void restore_copy() = 0;
    void showEvent(QShowEvent* event) override;
    // The OK and Cancel buttons under the dialog's controls.
    QWidget* make_ok_cancel();

    bool read_only_;
    bool initialised_ = false;
};

}  // namespace vux_dialogs

// The property sheet: a dialog with one tab per page. The page shown stores
// its controls before another is shown or the sheet closes; when its values
// fail validation the sheet stays on it. Closing always works: when the page
// shown holds typed values that cannot be stored, the user is asked first,
// and "yes" closes the sheet without them.
class CDuzePropertySheet : public QDialog {
    Q_OBJECT
public:
    explicit CDuzePropertySheet(QWidget* parent = nullptr);
    CDuzePropertySheet(const QString& caption, QWidget* parent = nullptr, int select_page = 0);

    void AddPage(vux_dialogs::vux_page* page, const QString& caption);
    // Removes the page from the sheet without deleting it.
    void RemovePage(vux_dialogs::vux_page* page);
    int GetPageCount() const;
    // Off the GUI thread the sheet is not shown: exec gives Rejected and a
    // log record says why, rather than waiting for good.
    int exec() override;
    void setVisible(bool visible) override;
    vux_dialogs::vux_page* GetPage(int index) const;
    vux_dialogs::vux_page* GetActivePage() const;
    // False when the index is out of range or the page shown kept the sheet
    // on it.
    bool SetActivePage(int index);
    QTabWidget* tabs() const { return tabs_; }

protected:
    // Refused only when the page shown fails validation and the user chose
    // to stay.
    void closeEvent(QCloseEvent* event) override;
    // The last close went on without the page shown: its store failed part
    // way, so the fields before the value that failed may hold typed values.
    bool closed_without_store() const { return closed_without_store_; }

private:
    // Turns back to a page that was left with values failing validation.
    void keep_unstored_page();

    QTabWidget* tabs_;
    int select_page_ = 0;
    bool turning_back_ = false;
    bool closed_without_store_ = false;
};
