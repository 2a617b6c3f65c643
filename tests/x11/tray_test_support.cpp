#include "tests/x11/tray_test_support.h"

// Qt's headers go before Xlib's, whose macros (Bool, Status) clash with them.
#include <QApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Windows may go between two requests; such errors must not end the test process.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

std::vector<unsigned long> root_window_list(Display* display, const char* property) {
    const Atom atom = XInternAtom(display, property, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data) == Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        windows.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return windows;
}

}  // namespace

XView::XView() : _display(XOpenDisplay(nullptr)) {
    if (!_display)
        throw std::runtime_error("cannot open the X display");
    XSetErrorHandler(ignore_x_error);
}

XView::~XView() {
    XCloseDisplay(_display);
}

QSize XView::screen_size() {
    const int screen = DefaultScreen(_display);
    return {DisplayWidth(_display, screen), DisplayHeight(_display, screen)};
}

bool XView::is_viewable(unsigned long window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(_display, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

QRect XView::root_geometry(unsigned long window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(_display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(_display, window, DefaultRootWindow(_display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

unsigned long XView::parent(unsigned long window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(_display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

std::string XView::describe_ancestry(unsigned long window) {
    std::ostringstream out;
    for (unsigned long current = window; current; current = parent(current)) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(_display, current, &attributes)) {
            out << "\n  0x" << std::hex << current << std::dec << " gone";
            break;
        }
        XClassHint hint{};
        std::string name = "-";
        if (XGetClassHint(_display, current, &hint)) {
            name = std::string(hint.res_name ? hint.res_name : "") + "/" +
                   (hint.res_class ? hint.res_class : "");
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        static const char* const states[] = {"unmapped", "unviewable", "viewable"};
        out << "\n  0x" << std::hex << current << std::dec << " " << name << " " << attributes.width
            << "x" << attributes.height << "+" << attributes.x << "+" << attributes.y << " "
            << states[attributes.map_state];
        if (current == root())
            break;
    }
    return out.str();
}

std::string XView::describe_desktop() {
    std::ostringstream out;
    const auto check = root_window_list(_display, "_NET_SUPPORTING_WM_CHECK");
    out << "\n  window manager: ";
    XWindowAttributes attributes{};
    if (check.empty())
        out << "none named on the root";
    else if (!XGetWindowAttributes(_display, check.front(), &attributes))
        out << "its check window 0x" << std::hex << check.front() << std::dec << " is gone";
    else
        out << "check window 0x" << std::hex << check.front() << std::dec << " exists";
    out << "\n  active window: 0x" << std::hex << active_window() << std::dec;
    return out.str();
}

unsigned long XView::root() {
    return DefaultRootWindow(_display);
}

unsigned long XView::active_window() {
    const auto windows = root_window_list(_display, "_NET_ACTIVE_WINDOW");
    return windows.empty() ? 0 : windows.front();
}

std::vector<unsigned long> XView::client_stacking() {
    return root_window_list(_display, "_NET_CLIENT_LIST_STACKING");
}

QColor XView::screen_pixel(QPoint point) {
    XImage* image = XGetImage(_display, DefaultRootWindow(_display), point.x(), point.y(), 1, 1,
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Xvfb's 24-bit TrueColor: 8 bits each, red highest.
    return QColor(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
}

void XView::request_close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(_display, window, False, NoEventMask, &event);
    XFlush(_display);
}

QList<QWidget*> tray_icon_windows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys"))
            windows.append(widget);
    }
    return windows;
}

StdoutCapture::StdoutCapture()
    : _file(std::filesystem::temp_directory_path() /
            ("tray-test-stdout-" + std::to_string(::getpid()) + ".txt")) {
    std::fflush(stdout);
    _saved_fd = ::dup(STDOUT_FILENO);
    const int fd = ::open(_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

StdoutCapture::~StdoutCapture() {
    // What was captured, the test framework's own failure messages among it, goes on to the
    // real output, so that a failed test's log shows it.
    const std::string captured = text();
    ::dup2(_saved_fd, STDOUT_FILENO);
    ::close(_saved_fd);
    std::fwrite(captured.data(), 1, captured.size(), stdout);
    std::fflush(stdout);
    std::filesystem::remove(_file);
}

std::string StdoutCapture::text() const {
    std::fflush(stdout);
    std::ifstream in(_file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

int StdoutCapture::count_lines(const std::string& prefix) const {
    std::istringstream lines(text());
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0)
            ++count;
    }
    return count;
}

std::filesystem::path copy_tray_image(const std::filesystem::path& folder) {
    const auto target = folder / "icon64.png";
    std::filesystem::copy_file(
        std::filesystem::path(TRACKER_SOURCE_DIR) / "resources" / "icon64.png", target,
        std::filesystem::copy_options::overwrite_existing);
    return target;
}
