#include "vux_dialog_base.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "dlgFile.h"
#include "feature_ini.h"
#include "messages.h"
#include "vek_errors.h"
#include "vek_path.h"

namespace vux_dialogs {

namespace {

// The control whose value last failed validation, so that a page kept on
// screen after a failed store can give it the focus again. GUI thread only.
QPointer<QLineEdit>& failed_edit() {
    static QPointer<QLineEdit> edit;
    return edit;
}

// While set, a failed validation is noted here instead of being shown, so
// that the sheet can put it into the one question it asks. GUI thread only.
std::string*& held_validation_message() {
    static std::string* held = nullptr;
    return held;
}

// Typed numbers follow the rule of the project's own files, which write a
// decimal comma: a comma is the decimal sign, never a thousands separator,
// so that "0,125" is 0.125 and "1,500" is 1.5, whatever the user's locale.
QLocale typed_number_locale() {
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

bool is_ascii_space(QChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The files trim these same characters from both ends of a value, so a
// typed text is kept as the file will give it back.
QString trimmed_as_files_do(const QString& text) {
    int begin = 0, end = text.size();
    while (begin < end && is_ascii_space(text[begin])) ++begin;
    while (end > begin && is_ascii_space(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

bool read_typed_number(const QString& text, double& value) {
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    // The minus sign of typesetting (as pasted from a document) is a minus.
    number.replace(QChar(0x2212), QLatin1Char('-'));
    bool parsed = false;
    const double read = typed_number_locale().toDouble(number, &parsed);
    if (!parsed || !std::isfinite(read)) return false;
    value = read;
    return true;
}

// Folders that do not exist (yet) keep their place in the name shown, so a
// name shown and stored back unchanged names the same file.
std::string shown_name(const std::string& name, const std::string& project_file) {
    if (name.empty() || project_file.empty()) return name;
    return vek::relative_name(vek::full_name_against(name, project_file), project_file);
}

std::string stored_name(const std::string& text, const std::string& shown, const std::string& field,
                        const std::string& project_file) {
    if (text == shown) return field;
    return stored_name(text, project_file);
}

std::string stored_name(const std::string& text, const std::string& project_file) {
    return get_full_name(text, project_file);
}

held_validation::held_validation(std::string& message) : previous_(held_validation_message()) {
    held_validation_message() = &message;
}

held_validation::~held_validation() { held_validation_message() = previous_; }

std::string proposed_name(const std::string& name, const std::string& project_file) {
    if (!name.empty()) return project_file.empty() ? name : vek::full_name_against(name, project_file);
    if (project_file.empty()) return name;
    const std::string folder = get_abs_dir(vek::full_name_against(project_file, std::string()));
    return is_directory(folder) ? folder : std::string();
}

bool report_errors(const std::function<void()>& work, const std::string& file) {
    try {
        work();
        return true;
    } catch (const vek::GenericError& error) {
        vek::message(std::string(error.msg) + "\n" + file);
    } catch (const std::exception& error) {
        vek::message(std::string(error.what()) + "\n" + file);
    }
    return false;
}

bool features_file_command(bool open, std::string& name, const std::string& project_file,
                           const std::string& description, const std::string& extension,
                           const std::function<void(const std::string&)>& work) {
    // The pattern is only a proposal for the chooser: a cancelled chooser
    // must not leave it behind as the file name. A name held relative belongs
    // to the project file's folder, not to the current directory.
    std::string chosen =
        name.empty() ? get_abs_dir(project_file) + "*." + extension : proposed_name(name, project_file);
    if (!choose_file(open, description, extension, chosen, "", nullptr)) return false;
    // The record names the file only when it was read or written: a later
    // save must not overwrite a file that could not be read, nor the
    // project name one that is not there.
    if (report_errors([&] { work(chosen); }, chosen)) name = chosen;
    return true;
}

QString number_text(double value) { return QString::number(value, 'g', 15); }

bool exchange::fail(QLineEdit* edit, const std::string& message) {
    ok_ = false;
    failed_edit() = edit;
    if (std::string* held = held_validation_message())
        *held = message;
    else
        vek::message(message);
    edit->setFocus();
    edit->selectAll();
    return false;
}

namespace {
// A whole number as the user typed it, read by the same rule as any other
// ("1e3" and "12,0" are whole); false (value unchanged) otherwise.
bool read_typed_integer(const QString& text, int& value) {
    double read = 0;
    if (!read_typed_number(text, read) || read != std::trunc(read) || read < std::numeric_limits<int>::min() ||
        read > std::numeric_limits<int>::max())
        return false;
    value = int(read);
    return true;
}
}  // namespace

bool exchange::number_text(QLineEdit* edit, double& value) {
    if (!read_typed_number(edit->text(), value)) return fail(edit, "Please enter a number.");
    return true;
}

void exchange::number(QLineEdit* edit, double& field, double min, double max) {
    if (!ok_) return;
    if (!save_) {
        edit->setText(vux_dialogs::number_text(field));
        return;
    }
    if (!edit->isModified()) return;
    double value = 0;
    if (!number_text(edit, value)) return;
    if (value < min || value > max) {
        fail(edit, "Please enter a number between " + vux_dialogs::number_text(min).toStdString() + " and " +
                       vux_dialogs::number_text(max).toStdString() + ".");
        return;
    }
    field = value;
}

void exchange::number(QLineEdit* edit, double& field) {
    // Every finite number is in range: the shown text rules out the others.
    number(edit, field, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
}

void exchange::integer(QLineEdit* edit, int& field, int min, int max) {
    if (!ok_) return;
    if (!save_) {
        edit->setText(QString::number(field));
        return;
    }
    if (!edit->isModified()) return;
    int value = 0;
    if (!read_typed_integer(edit->text(), value) || value < min || value > max) {
        fail(edit, "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".");
        return;
    }
    field = value;
}

void exchange::text(QLineEdit* edit, std::string& field, int max_chars) { take(edit, field, max_chars, false); }

void exchange::name(QLineEdit* edit, std::string& field, int max_chars) { take(edit, field, max_chars, true); }

void exchange::take(QLineEdit* edit, std::string& field, int max_chars, bool file_name) {
    if (!ok_) return;
    if (!save_) {
        edit->setText(QString::fromStdString(field));
        return;
    }
    // A text the user has not edited goes back as it came, whatever its
    // length: a value read from a file must not lock the dialog.
    if (!edit->isModified()) return;
    QString typed = trimmed_as_files_do(edit->text());
    if (file_name && !typed.isEmpty()) {
        // A blank in front belongs to the name: the files keep it ("./ on.tif").
        // One at the end they would drop, naming another file.
        typed = edit->text();
        if (is_ascii_space(typed[typed.size() - 1])) {
            fail(edit, "Enter a file name that does not end with a blank.");
            return;
        }
    }
    if (typed.contains(QLatin1Char(';'))) {
        fail(edit, "Enter a text without \";\".");
        return;
    }
    if (typed.contains(QLatin1Char('\n')) || typed.contains(QLatin1Char('\r')) || typed.contains(QChar(0))) {
        fail(edit, "Enter a text without line breaks.");
        return;
    }
    if (typed.size() > max_chars) {
        fail(edit, "Enter no more than " + std::to_string(max_chars) + " characters.");
        return;
    }
    field = typed.toStdString();
}

QLineEdit* make_edit(QWidget* parent, const QString& object_name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(object_name);
    return edit;
}

QPushButton* make_browse_button(QWidget* parent, const QString& object_name) {
    auto* button = make_button(parent, "...", object_name);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setMaximumWidth(30);
    return button;
}

QPushButton* make_button(QWidget* parent, const QString& text, const QString& object_name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    button->setAutoDefault(false);
    return button;
}

void add_row(QGridLayout* grid, int row, const QString& label, QLineEdit* edit, QPushButton* browse) {
    auto* text = new QLabel(label);
    text->setBuddy(edit);
    grid->addWidget(text, row, 0);
    grid->addWidget(edit, row, 1);
    if (browse) grid->addWidget(browse, row, 2);
}

vux_page::vux_page(bool read_only, QWidget* parent) : QWidget(parent), read_only_(read_only) {}

void vux_page::OnOK() {
    if (initialised_) UpdateData(1);
}

void vux_page::OnCancel() {
    if (!initialised_) return;
    unstored_ = false;
    restore_copy();
    UpdateData(0);
}

void vux_page::OnShowWindow(bool show) {
    if (show && !initialised_) {
        initialised_ = true;
        OnInitDialog();
        return;  // the initialisation has filled the controls
    }
    if (!initialised_) return;
    if (!show) {
        unstored_ = !UpdateData(1);
        return;
    }
    if (!unstored_) {
        UpdateData(0);
        return;
    }
    // Back on a page whose store failed: what was typed stays for the user
    // to mend, with the focus on the value that failed.
    unstored_ = false;
    QLineEdit* edit = failed_edit();
    if (edit && isAncestorOf(edit)) {
        edit->setFocus();
        edit->selectAll();
    }
}

void vux_page::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    OnShowWindow(true);
}

void vux_page::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    OnShowWindow(false);
}

vux_names_page::vux_names_page(const std::string& project_file_, bool read_only, QWidget* parent)
    : vux_page(read_only, parent), project_file(project_file_) {}

QPushButton* vux_names_page::add_name(QGridLayout* grid, int row, const QString& label, const QString& role,
                                      std::string& field) {
    QLineEdit* edit = make_edit(this, role + "_edit");
    QPushButton* button = make_browse_button(this, role + "_button");
    add_row(grid, row, label, edit, button);
    fields.push_back(&field);
    edits.push_back(edit);
    text.push_back(field);
    shown.push_back(std::string());
    return button;
}

int vux_names_page::UpdateData(int save) {
    exchange dx(save != 0);
    if (save) {
        for (size_t i = 0; i < edits.size(); ++i) dx.name(edits[i], text[i], 256);
        if (!dx.ok()) return false;
        for (size_t i = 0; i < fields.size(); ++i)
            *fields[i] = stored_name(text[i], shown[i], *fields[i], project_file);
        return true;
    }
    for (size_t i = 0; i < fields.size(); ++i) text[i] = shown[i] = shown_name(*fields[i], project_file);
    for (size_t i = 0; i < edits.size(); ++i) dx.name(edits[i], text[i], 256);
    return dx.ok();
}

bool vux_names_page::OnInitDialog() {
    UpdateData(0);
    saved.clear();
    for (const std::string* field : fields) saved.push_back(*field);
    return true;
}

void vux_names_page::restore_copy() {
    for (size_t i = 0; i < fields.size() && i < saved.size(); ++i) *fields[i] = saved[i];
}

void vux_names_page::browse(std::string& field, const std::function<bool(std::string&)>& chooser) {
    if (!UpdateData(1)) return;
    std::string name = proposed_name(field, project_file);
    if (!chooser(name)) return;
    field = name;
    UpdateData(0);
}

vux_dialog::vux_dialog(bool read_only) : QDialog(nullptr), read_only_(read_only) {}

namespace {

std::string dialog_named(const QWidget& dialog) { return "The dialog \"" + dialog.windowTitle().toStdString() + "\""; }

}  // namespace

int vux_dialog::exec() {
    if (!widgets_allowed_here(dialog_named(*this))) return QDialog::Rejected;
    return QDialog::exec();
}

void vux_dialog::setVisible(bool visible) {
    if (visible && !widgets_allowed_here(dialog_named(*this))) return;
    QDialog::setVisible(visible);
}

void vux_dialog::OnOK() {
    if (UpdateData(1)) QDialog::accept();
}

void vux_dialog::OnCancel() {
    if (initialised_) {
        restore_copy();
        UpdateData(0);
    }
    QDialog::reject();
}

void vux_dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
}

QWidget* vux_dialog::make_ok_cancel() {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName("ok_button");
    box->button(QDialogButtonBox::Cancel)->setObjectName("cancel_button");
    connect(box, &QDialogButtonBox::accepted, this, &vux_dialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &vux_dialog::reject);
    return box;
}

}  // namespace vux_dialogs

using vux_dialogs::vux_page;

CDuzePropertySheet::CDuzePropertySheet(QWidget* parent) : CDuzePropertySheet(QString(), parent, 0) {}

int CDuzePropertySheet::exec() {
    if (!widgets_allowed_here(vux_dialogs::dialog_named(*this))) return QDialog::Rejected;
    return QDialog::exec();
}

void CDuzePropertySheet::setVisible(bool visible) {
    if (visible && !widgets_allowed_here(vux_dialogs::dialog_named(*this))) return;
    QDialog::setVisible(visible);
}

CDuzePropertySheet::CDuzePropertySheet(const QString& caption, QWidget* parent, int select_page)
    : QDialog(parent), tabs_(new QTabWidget(this)), select_page_(select_page) {
    setWindowTitle(caption);
    tabs_->setObjectName("pages");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    // The page left has stored its controls by the time the next is shown;
    // a page that could not is turned back to at once.
    connect(tabs_, &QTabWidget::currentChanged, this, &CDuzePropertySheet::keep_unstored_page);
}

void CDuzePropertySheet::keep_unstored_page() {
    if (turning_back_) return;
    for (int i = 0; i < tabs_->count(); ++i) {
        vux_page* page = GetPage(i);
        if (i == tabs_->currentIndex() || !page || !page->holds_unstored_edits()) continue;
        turning_back_ = true;
        tabs_->setCurrentIndex(i);
        turning_back_ = false;
        return;
    }
}

void CDuzePropertySheet::closeEvent(QCloseEvent* event) {
    closed_without_store_ = false;
    vux_page* page = GetActivePage();
    if (page && page->initialised()) {
        std::string failure;
        bool stored = false;
        {
            vux_dialogs::held_validation held(failure);
            stored = page->UpdateData(1);
        }
        if (!stored) {
            if (!vek::message(failure + "\n\nWhat was typed on this page and cannot be stored will be lost."
                                        "\n\nWould you continue?",
                              true)) {
                event->ignore();
                return;
            }
            // The controls show the records again, so that hiding the page
            // stores nothing and asks nothing more.
            page->UpdateData(0);
            closed_without_store_ = true;
        }
    }
    event->accept();
}

void CDuzePropertySheet::AddPage(vux_page* page, const QString& caption) {
    tabs_->addTab(page, caption);
    if (tabs_->count() - 1 == select_page_) tabs_->setCurrentIndex(select_page_);
}

void CDuzePropertySheet::RemovePage(vux_page* page) {
    const int index = tabs_->indexOf(page);
    if (index >= 0) tabs_->removeTab(index);
}

int CDuzePropertySheet::GetPageCount() const { return tabs_->count(); }

vux_page* CDuzePropertySheet::GetPage(int index) const { return qobject_cast<vux_page*>(tabs_->widget(index)); }

vux_page* CDuzePropertySheet::GetActivePage() const { return qobject_cast<vux_page*>(tabs_->currentWidget()); }

bool CDuzePropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= tabs_->count()) return false;
    tabs_->setCurrentIndex(index);
    return tabs_->currentIndex() == index;
}
