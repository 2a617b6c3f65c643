#pragma once
// Whether the user's session is locked. While it is, nothing the user does counts as work and
// the screen shows the lock screen, not theirs: the tracking loop records no application time
// and only "INACTIVE" ticks, and the capture chain takes no screenshot. The watch runs from
// start to the end of the process; readers ask it from any thread.
#include <memory>

class ScreenLock {
  public:
    virtual ~ScreenLock() = default;
    // True while the session is locked. Cheap, safe from any thread, never throws.
    virtual bool is_locked() = 0;
};

// The lock of the session the program runs in: on Windows the session's lock notifications;
// in an X11 session the desktop's screen saver service on the session bus, and while none runs
// the X server's screen saver. Null where a lock cannot be seen.
std::unique_ptr<ScreenLock> make_screen_lock();
