// The cost of sensing: one idle-monitor callback (paid for every input event of the desktop),
// one website detection on a long title, and one foreground window sample on X11 with a real
// window in front (needs DISPLAY; a window manager is used when one runs).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/foreground_window.h"
#include "tracking/activity_tracker.h"
#include "tracking/keyboard_mouse.h"

// Xlib's macros (None, Status) come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

void BM_on_input(benchmark::State& state) {
    for (auto _ : state)
        keyboard_mouse::on_input();
    benchmark::DoNotOptimize(keyboard_mouse::last_input_time.load());
}
BENCHMARK(BM_on_input);

// A 1000-character page title; with no browser suffix all ten searches run to the end.
void BM_detect_domain_long_title(benchmark::State& state) {
    std::string title;
    while (title.size() < 1000)
        title += "Quarterly report – Größe, Übersicht - draft ";
    if (state.range(0) == 1)
        title += " - Tor Browser";  // the last suffix of the list
    const std::optional<std::string> input = title;
    for (auto _ : state)
        benchmark::DoNotOptimize(detect_domain(input));
}
BENCHMARK(BM_detect_domain_long_title)->ArgName("suffix")->Arg(0)->Arg(1);

// A window of this process in front: named by the window manager, or, without one, by writing
// the root's _NET_ACTIVE_WINDOW as a window manager would.
class WindowInFront {
  public:
    WindowInFront() : _display(XOpenDisplay(nullptr)) {
        if (_display == nullptr)
            return;
        const Window root = DefaultRootWindow(_display);
        _window = XCreateSimpleWindow(_display, root, 10, 10, 300, 200, 0, 0, 0xffffff);
        const std::string title = "Quarterly report – Größe - Mozilla Firefox";
        XChangeProperty(_display, _window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
        const long pid = getpid();
        XChangeProperty(_display, _window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(_display, _window);
        XSync(_display, False);
        for (int attempt = 0; attempt < 50 && !in_front(); ++attempt) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = _window;
            event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;
            XSendEvent(_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
            XSync(_display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!in_front()) {
            const long value = static_cast<long>(_window);
            XChangeProperty(_display, root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
            XSync(_display, False);
        }
    }
    ~WindowInFront() {
        if (_display != nullptr)
            XCloseDisplay(_display);
    }
    bool ready() const { return _display != nullptr; }

  private:
    Atom atom(const char* name) { return XInternAtom(_display, name, False); }
    bool in_front() {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(_display, DefaultRootWindow(_display), atom("_NET_ACTIVE_WINDOW"), 0, 1,
                           False, XA_WINDOW, &type, &format, &items, &after, &data);
        const bool front = items == 1 && reinterpret_cast<unsigned long*>(data)[0] == _window;
        XFree(data);
        return front;
    }

    Display* _display;
    Window _window = 0;
};

void BM_get_active_window_title_x11(benchmark::State& state) {
    WindowInFront window;
    if (!window.ready()) {
        state.SkipWithError("needs an X display (DISPLAY)");
        return;
    }
    const auto sampler = make_foreground_window();
    if (!get_active_window_title(*sampler).second) {
        state.SkipWithError("the window is not in front");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(get_active_window_title(*sampler));
}
BENCHMARK(BM_get_active_window_title_x11)->Unit(benchmark::kMicrosecond);

}  // namespace
