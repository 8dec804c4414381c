// The field viewer: the top-level window in which the calibration
// application shows one image of the images list, with the colour bar beside
// the view, tool bars and menus of file tools, image operations and marker
// tools, and the value under the mouse in the status bar. The window owns no
// image.
#pragma once

#include <QMainWindow>

class QAction;
class QActionGroup;
class QMenu;
class QToolBar;
class VekFieldView;
class VekFunctionBar;
namespace vek {
class image;
}

class VekFieldViewer : public QMainWindow {
    Q_OBJECT

public:
    // Bits of the tool groups and of the containers.
    enum { image_tools = 1, marker_tools = 2, file_tools = 4 };
    enum { tool_bars = 1, menus = 2 };

    VekFieldViewer(QWidget* parent = nullptr, const char* name = nullptr, int tool_groups = image_tools | marker_tools,
                   int containers = tool_bars, Qt::WindowFlags flags = Qt::Window);

    void set_image(vek::image* image, const char* caption);
    vek::image* get_image() const { return image; }
    void set_roi(bool show, int x1, int y1, int x2, int y2);
    int roi_x1() const;
    int roi_y1() const;
    int roi_x2() const;
    int roi_y2() const;
    void enable_markers(bool on);
    // Before markers that are not saved would be dropped: "Save changes?"
    // with Yes (save them), No (give them up) and Cancel. True when the
    // caller may go on: nothing unsaved, saved, or given up.
    bool maybe_save_markers();
    // Showing the window fits it into the available area of its screen:
    // first centred over its parent (or the screen), later where the user
    // left it, moved and shrunk only as far as the screen requires.
    void setVisible(bool visible) override;

    VekFieldView* view() const { return view_; }
    VekFunctionBar* function_bar() const { return bar; }
    QActionGroup* viewer_modes() const { return modes; }
    QActionGroup* grid_options() const { return grid; }
    QToolBar* file_bar = nullptr;    // "file tools"
    QToolBar* image_bar = nullptr;   // "image operations"
    QToolBar* marker_bar = nullptr;  // "marker tools"
    QMenu* file_menu = nullptr;      // "&File"
    QMenu* image_menu = nullptr;     // "&Image"
    QMenu* marker_menu = nullptr;    // "&Marker"

    QAction* probe_action = nullptr;
    QAction* vector_action = nullptr;

public slots:
    void show_probe(int x, int y, float v, bool bkgr, bool roi, bool vec, float u_vec, float v_vec);
    void image_export();
    void grid_present(bool present);
    void refresh();
    void open();
    void save();
    void saveAs();
    void setModifiedChanged(bool modified);

signals:
    void finished();
    void openSignal(const QString& file);
    void saveAsSignal(const QString& file);
    void modifiedChanged(VekFieldViewer* viewer);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A plain or toggle action with its icon, key and help, added to the
    // given bar and menu when they exist.
    QAction* add_action(QObject* parent, const char* text, const char* icon, const QKeySequence& key, const char* help,
                        QToolBar* bar, QMenu* menu);
    static void add_separator(QToolBar* bar, QMenu* menu);
    void fit_on_screen();

    vek::image* image = nullptr;  // shown, not owned
    VekFieldView* view_ = nullptr;
    VekFunctionBar* bar = nullptr;
    QActionGroup* modes = nullptr;
    QActionGroup* grid = nullptr;
};
