#pragma once
// An Xlib connection owned by RAII, shared by the X11 implementations: each opens its own.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>

struct XDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using XDisplayPtr = std::unique_ptr<Display, XDisplayCloser>;

// The display named by DISPLAY; no value when there is none or it cannot be opened.
inline XDisplayPtr open_x_display() {
    return XDisplayPtr(XOpenDisplay(nullptr));
}

// Says which display could not be opened, for a message.
inline std::string describe_missing_x_display() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "no X display (DISPLAY is not set)";
    return std::string("cannot open the X display \"") + name + "\"";
}
