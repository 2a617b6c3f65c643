#include "platform/x11/x_error_trap.h"

#include <atomic>

namespace {

thread_local XErrorTrap* active_trap = nullptr;
std::atomic<XErrorHandler> previous_handler{nullptr};

}  // namespace

int trap_x_error(Display* display, XErrorEvent* error) {
    for (XErrorTrap* trap = active_trap; trap != nullptr; trap = trap->_outer) {
        if (trap->_display == display) {
            trap->_caught_error = true;
            return 0;
        }
    }
    const XErrorHandler previous = previous_handler.load();
    return previous != nullptr ? previous(display, error) : 0;
}

XErrorTrap::XErrorTrap(Display* display) : _display(display), _outer(active_trap) {
    // Set again at every trap: a toolkit that installs its own handler later would otherwise
    // take the errors of this connection, and Xlib's default one ends the process.
    const XErrorHandler replaced = XSetErrorHandler(trap_x_error);
    if (replaced != trap_x_error)
        previous_handler.store(replaced);
    active_trap = this;
}

XErrorTrap::~XErrorTrap() {
    active_trap = _outer;
}
