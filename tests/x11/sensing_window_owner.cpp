// A window of another process for the sensing tests: its only title is WM_NAME, encoded as
// COMPOUND_TEXT the way older clients (xterm) set it, and it sets no _NET_WM_PID, so only the
// X-Resource extension can tell its process. Prints the window id, then waits to be killed.
// usage: sensing_window_owner TITLE   (TITLE in UTF-8)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2 || std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 3;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 400,
                                              300, 0, 0, 0xffffff);
    XTextProperty name{};
    if (Xutf8TextListToTextProperty(display, &argv[1], 1, XCompoundTextStyle, &name) != Success ||
        name.encoding != XInternAtom(display, "COMPOUND_TEXT", False))
        return 4;
    XSetWMName(display, window, &name);
    XMapWindow(display, window);
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);
    XEvent event;
    for (;;)
        XNextEvent(display, &event);
}
