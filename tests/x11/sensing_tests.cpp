// The X11 listeners and the foreground window sampler against a real X server (Xvfb with
// openbox). Windows of the test's own process and of a helper process stand for the desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "platform/foreground_window.h"
#include "platform/input_hooks.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"
#include "tracking/activity_tracker.h"
#include "tracking/keyboard_mouse.h"

// Xlib's macros (None, Status) clash with names above: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using std::nullopt;

template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    const Finished done = run_to_end(arguments);
    ASSERT_EQ(done.exit_code, 0) << done.err;
}

// The test's own connection: makes windows and reads and writes the window manager's state.
class TestDisplay {
  public:
    TestDisplay() : _display(XOpenDisplay(nullptr)) {
        if (_display == nullptr)
            throw std::runtime_error("no X display");
    }
    ~TestDisplay() { XCloseDisplay(_display); }

    // A mapped window with a UTF-8 _NET_WM_NAME, a different WM_NAME and this process's pid.
    Window create_window(const std::string& net_wm_name, bool map = true) {
        const Window window =
            XCreateSimpleWindow(_display, root(), 50, 50, 300, 200, 0, 0, 0xc0c0c0);
        XStoreName(_display, window, "not the title to read");
        XChangeProperty(_display, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(net_wm_name.data()),
                        static_cast<int>(net_wm_name.size()));
        const long pid = getpid();
        XChangeProperty(_display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        if (map)
            XMapWindow(_display, window);
        XSync(_display, False);
        return window;
    }

    void destroy(Window window) {
        XDestroyWindow(_display, window);
        XSync(_display, False);
    }

    // What a pager sends to make the window manager activate a window.
    void activate(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // source: a pager, which openbox always obeys
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(_display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(_display, False);
    }

    // Writes the root's _NET_ACTIVE_WINDOW as the window manager would.
    void set_active_window(Window window) {
        const long value = static_cast<long>(window);
        XChangeProperty(_display, root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(_display, False);
    }

    void remove_active_window() {
        XDeleteProperty(_display, root(), atom("_NET_ACTIVE_WINDOW"));
        XSync(_display, False);
    }

    Window active_window() {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(_display, root(), atom("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW,
                           &type, &format, &items, &after, &data);
        const Window window = items == 1 ? reinterpret_cast<unsigned long*>(data)[0] : None;
        XFree(data);
        return window;
    }

  private:
    Window root() { return DefaultRootWindow(_display); }
    Atom atom(const char* name) { return XInternAtom(_display, name, False); }

    Display* _display;
};

// A window of another process, titled through WM_NAME alone (COMPOUND_TEXT), with no pid.
struct OtherProcessWindow {
    explicit OtherProcessWindow(const std::string& title) : owner({SENSING_WINDOW_OWNER, title}) {
        const auto line = owner.read_line(10s);
        if (!line)
            throw std::runtime_error("the window owner did not start: " + owner.wait(1s).err);
        window = std::stoul(*line);
    }
    ChildProcess owner;
    Window window = None;
};

class X11Sampler : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // As the program's toolkit does at start: WM_NAME in COMPOUND_TEXT is read by locale.
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    WindowSample sample() { return get_active_window_title(*_sampler); }

    // Asks the window manager until it has the window in front (a window mapped a moment ago
    // may not be managed yet) and the sampler reads `expected`.
    void bring_to_front(Window window, const WindowSample& expected) {
        const bool read = wait_until([&] {
            _x.activate(window);
            return wait_until([&] { return sample() == expected; }, 300ms);
        });
        EXPECT_TRUE(read) << "reads " << sample().first.value_or("(none)") << " / "
                          << sample().second.value_or("(none)");
    }

    TestDisplay _x;
    std::unique_ptr<ForegroundWindow> _sampler = make_foreground_window();
};

TEST_F(X11Sampler, ReadsTitleAndProcessOfEachWindowBroughtToFront) {
    const std::string own_title = "Größe – 測試 ✓ - Google Chrome";
    const std::string other_title = "Καλημέρα κόσμε · Ωμέγα";
    const Window own = _x.create_window(own_title);
    OtherProcessWindow other(other_title);

    bring_to_front(own, {"x11_sensing_tests", own_title});
    bring_to_front(other.window, {"sensing_window_owner", other_title});
    bring_to_front(own, {"x11_sensing_tests", own_title});
    _x.destroy(own);
}

TEST_F(X11Sampler, AWindowGoneWhileBeingReadGivesAbsentValuesAndSamplingGoesOn) {
    // The window manager still names a window that has just been destroyed. Never mapped, so
    // the window manager has no switch of its own to make when it goes.
    const Window gone = _x.create_window("gone", false);
    _x.destroy(gone);
    _x.set_active_window(gone);
    EXPECT_EQ(sample(), (WindowSample{nullopt, nullopt}));
    EXPECT_EQ(_x.active_window(), gone);

    // Windows that vanish at any point of a sample: each sample is whole or absent.
    std::atomic<bool> churning{true};
    std::thread churn([&] {
        TestDisplay x;
        while (churning) {
            const Window window = x.create_window("churn", false);
            x.set_active_window(window);
            x.destroy(window);
        }
    });
    for (int i = 0; i < 300; ++i) {
        const WindowSample read = sample();
        if (read.second)
            EXPECT_EQ(*read.second, "churn");
        else
            EXPECT_EQ(read.first, nullopt);
    }
    churning = false;
    churn.join();

    const Window live = _x.create_window("live");
    bring_to_front(live, {"x11_sensing_tests", "live"});
    _x.destroy(live);
}

TEST_F(X11Sampler, NoWindowInFrontGivesTwoAbsentValues) {
    const Window only = _x.create_window("only");
    bring_to_front(only, {"x11_sensing_tests", "only"});
    // With nothing left to focus, openbox keeps naming the destroyed window.
    _x.destroy(only);
    EXPECT_TRUE(wait_until([&] { return sample() == WindowSample{nullopt, nullopt}; }));
    // None, as while the window manager switches windows.
    _x.set_active_window(None);
    EXPECT_EQ(sample(), (WindowSample{nullopt, nullopt}));
    // Without a window manager the property does not exist at all.
    _x.remove_active_window();
    EXPECT_EQ(sample(), (WindowSample{nullopt, nullopt}));
}

// The idle monitor with the real listeners, started once as the program starts it, while a
// window of another process is in front and this process shows none.
class X11Listeners : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        _other = new OtherProcessWindow("other program");
        TestDisplay().activate(_other->window);
        static auto* hooks = make_input_hooks().release();
        const auto started = keyboard_mouse::start_idle_monitor(*hooks, system_clock());
        ASSERT_TRUE(started.ok()) << started.error().message;
        static auto* counting = make_input_hooks().release();
        ASSERT_TRUE(counting->start_keyboard_listener([] { ++_key_presses; }).ok());
        // Over the other window; an absolute move warps the pointer and makes no raw event.
        xdotool({"mousemove", "200", "200"});
    }
    static void TearDownTestSuite() { delete _other; }

    static inline OtherProcessWindow* _other = nullptr;
    static inline std::atomic<int> _key_presses{0};
};

TEST_F(X11Listeners, EachKindOfInputAloneMovesLastInputTimeForward) {
    const std::vector<std::vector<std::string>> inputs = {
        {"mousemove_relative", "7", "5"},
        {"click", "1"},
        {"click", "4"},  // scroll up
        {"click", "7"},  // scroll right
        {"key", "a"},
    };
    for (const auto& input : inputs) {
        keyboard_mouse::last_input_time = 0;
        xdotool(input);
        EXPECT_TRUE(wait_until([] { return keyboard_mouse::last_input_time > 0; }))
            << input.front() << " " << input.back();
        EXPECT_TRUE(keyboard_mouse::is_user_active(10));
    }
}

TEST_F(X11Listeners, KeyReleasesAreNotCounted) {
    const int before = _key_presses;
    // Two taps: a press and a release each. Once the second press has arrived, so has the
    // first release, on the same connection and in order.
    xdotool({"key", "b", "c"});
    ASSERT_TRUE(wait_until([&] { return _key_presses >= before + 2; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(_key_presses, before + 2);
}

TEST(X11ListenerStart, WithoutADisplayTheErrorNamesWhatIsMissing) {
    const std::string display = std::getenv("DISPLAY");
    struct Case {
        const char* display;
        std::string message;
    };
    const Case cases[] = {
        {nullptr, "The mouse listener needs an X display: no X display (DISPLAY is not set)."},
        {":4711", "The mouse listener needs an X display: cannot open the X display \":4711\"."},
    };
    for (const Case& c : cases) {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        auto hooks = make_input_hooks();
        const auto started = keyboard_mouse::start_idle_monitor(*hooks, system_clock());
        setenv("DISPLAY", display.c_str(), 1);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().message, c.message);
    }
}

}  // namespace

namespace {

// The program itself: the idle monitor starts before anything is created in the home folder.
TEST(ProgramStart, WithoutADisplayEndsNamingItBeforeMakingFolders) {
    TempHome home;
    const std::string display = std::getenv("DISPLAY");
    const std::string user_home = std::getenv("HOME");
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("DISPLAY");
    const Finished run = run_to_end({TRACKER_PROGRAM});
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", user_home.c_str(), 1);

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "Veltra Tracker cannot start: The mouse listener needs an X display: no X display "
              "(DISPLAY is not set).\n");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "VeltraTracker"));
}

}  // namespace
