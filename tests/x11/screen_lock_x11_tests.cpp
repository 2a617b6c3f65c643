// The lock of an X11 session without a screen saver service on the session bus: the X server's
// own screen saver (MIT-SCREEN-SAVER), forced on and off as `xset s activate` and `xset s reset`
// do, on the shared display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_lock.h"

// Xlib's macros (None, Status) clash with names above: it comes last.
#include <X11/Xlib.h>

namespace {

// Sets an environment variable for the test's time and puts back what was there.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name))
            _old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (_old)
            setenv(_name, _old->c_str(), 1);
        else
            unsetenv(_name);
    }

  private:
    const char* _name;
    std::optional<std::string> _old;
};

// Forces the X server's screen saver on, and off again at the end whatever happens, so the
// other tests of the display find it off.
class ForcedScreenSaver {
  public:
    ForcedScreenSaver() : _display(XOpenDisplay(nullptr)) {}
    ~ForcedScreenSaver() {
        if (_display) {
            set(false);
            XCloseDisplay(_display);
        }
    }
    ForcedScreenSaver(const ForcedScreenSaver&) = delete;
    ForcedScreenSaver& operator=(const ForcedScreenSaver&) = delete;

    bool opened() const { return _display != nullptr; }
    void set(bool on) {
        XForceScreenSaver(_display, on ? ScreenSaverActive : ScreenSaverReset);
        XSync(_display, False);
    }

  private:
    Display* _display;
};

TEST(X11ScreenLockTest, TheServersScreenSaverLocksWhereNoServiceOnTheBusTells) {
    // No session bus to ask: the X server's screen saver is all there is.
    const ScopedEnvironment no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    ForcedScreenSaver saver;
    ASSERT_TRUE(saver.opened());
    auto lock = make_screen_lock();
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->is_locked());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        saver.set(true);
        EXPECT_TRUE(lock->is_locked());
        saver.set(false);
        EXPECT_FALSE(lock->is_locked());
    }
}

}  // namespace
