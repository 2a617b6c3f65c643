#pragma once
// Turns X protocol errors of one connection into a flag while the trap lives, instead of Xlib's
// default handler, which ends the process. Xlib's handler is process-wide: errors of other
// connections (Qt's, the listeners') go on to whichever handler was there before.
#include <X11/Xlib.h>

class XErrorTrap {
  public:
    // Requests on `display` made by this thread while the trap lives are trapped. Xlib reports an
    // error when the request's reply or the next XSync arrives, on the thread that waits for it.
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    bool caught_error() const { return _caught_error; }

  private:
    friend int trap_x_error(Display* display, XErrorEvent* error);
    Display* _display;
    XErrorTrap* _outer;
    bool _caught_error = false;
};
