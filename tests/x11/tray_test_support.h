#pragma once
// Shared by the tray tests: the X server's own view of windows (read over a connection of the
// test's own, not from Qt's bookkeeping), the windows that carry tray icons, a capture of the
// diagnostic output and the test's copy of the tray image.
#include <QColor>
#include <QList>
#include <QRect>
#include <QSize>
#include <filesystem>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
class QWidget;

class XView {
  public:
    XView();
    ~XView();
    XView(const XView&) = delete;
    XView& operator=(const XView&) = delete;

    QSize screen_size();
    // Mapped with every ancestor mapped; false for a window that is gone.
    bool is_viewable(unsigned long window);
    // In root coordinates; empty for a window that is gone.
    QRect root_geometry(unsigned long window);
    unsigned long parent(unsigned long window);
    // The window and each ancestor up to the root: id, class, geometry and map state, for the
    // message of a failed check.
    std::string describe_ancestry(unsigned long window);
    // The window manager as the root window names it, and the active window.
    std::string describe_desktop();
    unsigned long root();
    // The window manager's _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST_STACKING (bottom to top).
    unsigned long active_window();
    std::vector<unsigned long> client_stacking();
    // What the screen shows at a point.
    QColor screen_pixel(QPoint point);
    // What the window manager sends for the close button: WM_DELETE_WINDOW.
    void request_close(unsigned long window);

  private:
    Display* _display;
};

// The windows through which this process's tray icons sit in the tray (Qt's embedding
// widgets, one per icon shown).
QList<QWidget*> tray_icon_windows();

// Sends standard output into a file for the object's life; text() reads what came so far.
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text() const;
    // Lines that begin with `prefix`.
    int count_lines(const std::string& prefix) const;

  private:
    std::filesystem::path _file;
    int _saved_fd;
};

// A copy of the program's tray image in `folder`, to be changed or removed by a test.
std::filesystem::path copy_tray_image(const std::filesystem::path& folder);
