// Global input on X11: XInput2 raw events selected on the root window. Raw events reach every
// client that selects them, whichever window has the focus or a grab, and selecting them
// changes nothing for other clients, so the listeners only observe.
// Xlib defines Status as a macro: the project's headers come first, and below the interface's
// Result<Ok> is spelled Result<Ok>.
#include "platform/input_hooks.h"
#include "platform/x11/x_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <initializer_list>
#include <string>
#include <thread>

namespace {

// Opens a connection of the listener's own, selects the raw events and hands the connection to
// a detached thread that reads them for the rest of the process.
Result<Ok> start_raw_event_listener(std::initializer_list<int> event_types,
                                    const std::string& listener, InputCallback on_input) {
    XDisplayPtr display = open_x_display();
    if (!display)
        return Error{"The " + listener +
                     " listener needs an X display: " + describe_missing_x_display() + "."};
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &first_event, &first_error))
        return Error{"The " + listener +
                     " listener needs the X server's XInput2 extension, which it lacks."};
    // 2.2 where the server has it: since 2.1 raw events arrive even while another client
    // grabs the device.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display.get(), &major, &minor) != Success || major < 2)
        return Error{"The " + listener +
                     " listener needs XInput 2.0 or later; the X server's XInput is older."};

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (const int type : event_types)
        XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display.get(), DefaultRootWindow(display.get()), &mask, 1);
    XSync(display.get(), False);

    std::thread([display = std::move(display), opcode, on_input = std::move(on_input)] {
        XEvent event;
        for (;;) {
            XNextEvent(display.get(), &event);
            // Only the selected kinds arrive; what they carry is not needed, so the event data
            // is never fetched (Xlib drops it at the next XNextEvent).
            if (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode)
                on_input();
        }
    }).detach();
    return Ok{};
}

class X11InputHooks final : public InputHooks {
  public:
    // Scroll wheels are buttons 4 to 7, so button presses cover clicks and scrolls.
    Result<Ok> start_mouse_listener(InputCallback on_input) override {
        return start_raw_event_listener({XI_RawMotion, XI_RawButtonPress}, "mouse",
                                        std::move(on_input));
    }
    Result<Ok> start_keyboard_listener(InputCallback on_input) override {
        return start_raw_event_listener({XI_RawKeyPress}, "keyboard", std::move(on_input));
    }
};

}  // namespace

std::unique_ptr<InputHooks> make_input_hooks() {
    return std::make_unique<X11InputHooks>();
}
