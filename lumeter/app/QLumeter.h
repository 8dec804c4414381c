// The main window of the calibration program: the opened calibration as a
// list of its points, the calibration table and the paint features behind
// it, and the menu, tool-bar and list actions of the program.
//
// The paint features are handed to the rest of the program (the settings
// dialog, the computation, the paint-features form) through the data-set node
// "project/sens_paint/". Long work (loading images, computing) runs as an
// operation behind the wait dialog (run_operation).
#pragma once

#include <QMainWindow>
#include <QTreeWidgetItem>
#include <string>

#include "vek_calibration.h"
#include "vuxData.h"

class QAction;
class QCloseEvent;
class QBusyBox;
class QGridLayout;
class QMenu;
class QMenuBar;
class QToolBar;
class QTreeWidget;
class VekFieldViewer;
class VekGraphForm;
class vek_operation;

namespace vek {
class image;
class simpleNamedDataSet;
}  // namespace vek

// One row of the calibration list: the point's index in the table.
class CalibrationListItem : public QTreeWidgetItem {
public:
    // The item type by which the window tells its rows from other items.
    static constexpr int item_type = 1001;

    // P, T, sensitive image and factor, reference image and factor.
    CalibrationListItem(QTreeWidget* list, const QString& p, const QString& t, const QString& i_sens,
                        const QString& l_sens, const QString& i_ref, const QString& l_ref, int entry);
    // Single-channel tables: P, T, sensitive image and factor.
    CalibrationListItem(QTreeWidget* list, const QString& p, const QString& t, const QString& i_sens,
                        const QString& l_sens, int entry);

    int rtti() const { return type(); }

    int entry;  // index of the row's point in the calibration table
};

class QLumeter : public QMainWindow {
    Q_OBJECT

public:
    // A null name names the window "QLumeter".
    explicit QLumeter(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~QLumeter() override;

    // Runs op behind the wait dialog (created on first use). True when it
    // succeeded and was not aborted; callers read the operation's state.
    virtual bool run_operation(vek_operation* op);
    // Fills the list from the table and enables the actions that depend on
    // the table and the dark images.
    void refresh_list();

    // The file actions without their dialogs (the slots ask for the file
    // and call these): open a calibration project, list or CSV file (a file,
    // list or image that cannot be read, or an aborted load, leaves the open
    // calibration as it was); write the paint features as a calibration
    // project file (names of the list and dark images rewritten to be found
    // from its folder); read a dark image.
    void open_calibration(const std::string& file);
    bool save_calibration(const std::string& file);
    void open_dark_image(bool sensitive, const std::string& file);

    // The data-set node "project/sens_paint/" (created when absent).
    static vek::simpleNamedDataSet& paint_node();

    // True while a calibration is open (a file was opened or saved).
    bool has_calibration() const { return !file_name.empty(); }
    // True when a dark image was replaced after the coefficients were
    // calculated: they no longer belong to the dark images the node names.
    bool results_out_of_date() const;
    // Marks results or edits as unsaved (or saved) and shows it in the caption.
    void set_modified(bool on);
    // Before the calibration is given up: with unsaved changes asks "Save
    // changes?" (Yes saves, through Save As when there is no project file).
    // False when the user cancels or the save did not happen: keep everything.
    bool maybe_save();

    QTreeWidget* _cal_list = nullptr;
    QMenuBar* MenuBar = nullptr;
    QMenu* fileMenu = nullptr;         // [1] "&File"
    QMenu* calibrationMenu = nullptr;  // [2] "Calibration"
    QMenu* viewMenu = nullptr;         // [3] "&View"
    QMenu* helpMenu = nullptr;         // [5] "Help"
    QToolBar* toolBar = nullptr;       // "Tools"

    QAction* fileOpenAction = nullptr;
    QAction* fileSaveAction = nullptr;
    QAction* fileSaveAsAction = nullptr;
    QAction* fileExitAction = nullptr;
    QAction* calibrationCalculateAction = nullptr;
    QAction* helpAboutAction = nullptr;
    QAction* calibrationView_ResultsAction = nullptr;
    QAction* view_Sensitive_ChannelAction = nullptr;
    QAction* view_Reference_ChannelAction = nullptr;
    QAction* view_Sensitive_BackgroundAction = nullptr;
    QAction* view_Reference_BackgroundAction = nullptr;
    QAction* helpHelpAction = nullptr;
    QAction* fileOpen_Reference_DarkAction = nullptr;
    QAction* fileOpen_Sensitive_DarkAction = nullptr;
    QAction* graphShowAction = nullptr;
    QAction* viewShow_GraphAction = nullptr;

    bool calculated = false;      // the Calculate action has run an operation
    bool modified = false;        // results or edits that no file holds yet
    int current_entry = -1;       // point of the list's current row; -1: none
    std::string file_name;        // calibration file last opened or saved
    std::string directory;        // folder of the project (or list) file last opened or saved, ending
                                  // with "/": the paint features' file names are relative to it
    vek::paintFeatures paint;     // paint features of the opened calibration
    vek::vek_calibration calibration;
    // The coefficients in the node are results of these dark images (full
    // names, empty for none): those the opened project file names, then those
    // of each finished Calculate. A calibration list brings no results.
    bool has_results = false;
    std::string results_dark_sens, results_dark_refe;
    QBusyBox* busy_box = nullptr;        // owned; created on first use
    VekGraphForm* graph_form = nullptr;  // the calibration graph, a child window created on first use
    VekFieldViewer* viewer = nullptr;    // the field viewer, owned; created when the first image is shown

    // Shows an image in the field viewer under caption, keeping the region
    // of interest drawn on the image shown before in the paint node.
    void show_image(vek::image* image, const std::string& caption);
    // Shows the sensitive or reference image of a calibration point.
    void show_entry_image(int entry, bool sensitive);
    // The viewer's region of interest into the paint node, when there is a viewer.
    void store_viewer_roi();
    // The paint node's region of interest into the viewer, when there is a
    // viewer and the node holds a region: a region accepted elsewhere (the
    // settings dialog, another calibration) is the one the viewer shows and
    // hands back.
    void load_viewer_roi();

public slots:
    virtual void fileNew();
    virtual void fileOpen();
    virtual void fileSave();
    virtual void fileSaveAs();
    virtual void filePrint();
    virtual void fileExit();
    virtual void calibrationCalculateAction_activated();
    virtual void _cal_list_onItem(QTreeWidgetItem* item);
    virtual void view_Sensitive_ChannelAction_activated();
    virtual void view_Reference_ChannelAction_activated();
    virtual void view_Sensitive_BackgroundAction_activated();
    virtual void view_Reference_BackgroundAction_activated();
    virtual void _cal_list_currentChanged(QTreeWidgetItem* item);
    virtual void calibrationView_ResultsAction_activated();
    virtual void helpAboutAction_activated();
    virtual void helpHelpAction_activated();
    virtual void fileOpen_Reference_DarkAction_activated();
    virtual void fileOpen_Sensitive_DarkAction_activated();
    virtual void graphShowAction_activated();

protected:
    QGridLayout* QLumeterLayout = nullptr;

    void changeEvent(QEvent* event) override;
    // Closing gives up the calibration: unsaved changes are asked for first.
    void closeEvent(QCloseEvent* event) override;

protected slots:
    virtual void languageChange();

private:
    void init();
    // The window with an empty calibration: empty table and fresh paint
    // features, also in the node; no file.
    void clear_calibration();
    void set_caption();
    // The full name of the node's dark image under key; empty for none.
    std::string node_dark_file(const char* key) const;
    // The node's dark images are those the coefficients now belong to.
    void note_results_darks();
    // Show Graph enabled exactly when there are results; an open graph
    // window emptied when there are none.
    void follow_results();
    // The results are given up (another calibration, an emptied table).
    void drop_results();
    // Asks for a dark image and reads it (both dark actions).
    void choose_dark_image(bool sensitive);
};

// The help file of the program, looked up beside the executable.
std::string help_file_path();
// Shows the help file in the desktop's viewer, or says why it cannot.
void open_help_file(const std::string& path);
