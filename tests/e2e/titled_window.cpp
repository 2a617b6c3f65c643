// A plain application window for the end-to-end tests: its title (UTF-8) as _NET_WM_NAME and
// WM_NAME, and its process id as _NET_WM_PID, as ordinary toolkits set them. The process name
// the tracker sees is this executable's file name, so tests copy it under the names they want.
// Prints the window id, then runs until killed.
// usage: titled_window TITLE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 3;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 200, 150, 640,
                                              480, 0, 0, 0xf0f0f0);
    const char* title = argv[1];
    const auto length = static_cast<int>(std::strlen(title));
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title), length);
    XStoreName(display, window, title);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, KeyPressMask | ButtonPressMask);
    XMapWindow(display, window);
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);
    XEvent event;
    for (;;)
        XNextEvent(display, &event);
}
