// The session's lock on Windows under wine. Wine never locks a session and sends no session
// notifications, so the test sends the watch's window what Windows sends it at a lock and an
// unlock (WM_WTSSESSION_CHANGE), through the real message loop and window procedure.
#include <gtest/gtest.h>
#include <windows.h>
#include <wtsapi32.h>

#include <chrono>
#include <thread>

#include "platform/screen_lock.h"

namespace {

using namespace std::chrono_literals;

HWND find_watch_window() {
    return FindWindowExW(HWND_MESSAGE, nullptr, L"VeltraTrackerSessionLockWatch", nullptr);
}

TEST(WindowsScreenLock, SessionNotificationsLockAndUnlock) {
    auto lock = make_screen_lock();
    ASSERT_NE(lock, nullptr);
    // Wine's input desktop is "Default", as an unlocked session's is.
    EXPECT_FALSE(lock->is_locked());
    const HWND window = find_watch_window();
    ASSERT_NE(window, nullptr)
        << "the watch window is made and registered before the factory returns";
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, session);
        EXPECT_TRUE(lock->is_locked());
        // Other changes of the session say nothing about the lock.
        SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_REMOTE_CONTROL, session);
        EXPECT_TRUE(lock->is_locked());
        SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, session);
        EXPECT_FALSE(lock->is_locked());
    }

    // The watch's thread and window end with it.
    lock.reset();
    EXPECT_EQ(find_watch_window(), nullptr);
}

}  // namespace
