// Exits 0 when a system tray host owns _NET_SYSTEM_TRAY_S0 on $DISPLAY, 1 otherwise.
#include <X11/Xlib.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    const bool owned = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned ? 0 : 1;
}
