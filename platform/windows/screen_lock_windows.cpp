// The session's lock on Windows: WTSRegisterSessionNotification sends WM_WTSSESSION_CHANGE with
// WTS_SESSION_LOCK and WTS_SESSION_UNLOCK to a message-only window, which a thread of its own
// serves. Until the first of them arrives the input desktop tells: while the session is locked
// it is Winlogon's, which a user's program cannot open. It is asked at every question until
// then, so a program that starts behind the lock screen (or while a consent prompt holds the
// input desktop) is right from its first sample and never stays "locked" by mistake.
#include <windows.h>
#include <wtsapi32.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

#include "platform/screen_lock.h"

namespace {

// The class name lets the program's tests find the window and send it what Windows sends.
constexpr wchar_t kWatchWindowClass[] = L"VeltraTrackerSessionLockWatch";

// -1: no notification yet; 0: unlocked; 1: locked.
using NotifiedState = std::atomic<int>;

struct DesktopCloser {
    void operator()(HDESK desktop) const { CloseDesktop(desktop); }
};
using DesktopHandle = std::unique_ptr<std::remove_pointer_t<HDESK>, DesktopCloser>;

bool input_desktop_is_locked() {
    const DesktopHandle desktop(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
    if (!desktop)
        return true;
    wchar_t name[64] = {};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(desktop.get(), UOI_NAME, name, sizeof name, &needed))
        return false;
    return CompareStringOrdinal(name, -1, L"Default", -1, TRUE) != CSTR_EQUAL;
}

LRESULT CALLBACK watch_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_WTSSESSION_CHANGE) {
        auto* state = reinterpret_cast<NotifiedState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (state != nullptr && wparam == WTS_SESSION_LOCK)
            state->store(1);
        else if (state != nullptr && wparam == WTS_SESSION_UNLOCK)
            state->store(0);
        return 0;
    }
    // The owner's end: the loop stops, then the watch unregisters before its window goes.
    if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The window, registered for this session's notifications while it lives.
class SessionWatchWindow {
  public:
    explicit SessionWatchWindow(NotifiedState& state) {
        static const ATOM window_class = [] {
            WNDCLASSW description{};
            description.lpfnWndProc = watch_window_procedure;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = kWatchWindowClass;
            return RegisterClassW(&description);
        }();
        if (window_class == 0)
            return;
        _window = CreateWindowExW(0, MAKEINTATOM(window_class), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        if (_window == nullptr)
            return;
        SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
        _registered = WTSRegisterSessionNotification(_window, NOTIFY_FOR_THIS_SESSION) != FALSE;
    }
    ~SessionWatchWindow() {
        if (_registered)
            WTSUnRegisterSessionNotification(_window);
        if (_window != nullptr)
            DestroyWindow(_window);
    }
    SessionWatchWindow(const SessionWatchWindow&) = delete;
    SessionWatchWindow& operator=(const SessionWatchWindow&) = delete;

    bool registered() const { return _registered; }
    HWND handle() const { return _window; }

  private:
    HWND _window = nullptr;
    bool _registered = false;
};

class WindowsScreenLock final : public ScreenLock {
  public:
    WindowsScreenLock() {
        std::promise<HWND> started;
        std::future<HWND> window = started.get_future();
        _thread = std::thread([this, started = std::move(started)]() mutable {
            SessionWatchWindow watch(_state);
            started.set_value(watch.registered() ? watch.handle() : nullptr);
            if (!watch.registered())
                return;
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
        });
        _window = window.get();
    }
    ~WindowsScreenLock() override {
        if (_window != nullptr)
            PostMessageW(_window, WM_CLOSE, 0, 0);
        _thread.join();
    }
    WindowsScreenLock(const WindowsScreenLock&) = delete;
    WindowsScreenLock& operator=(const WindowsScreenLock&) = delete;

    // Without the notifications (the session service refused them) the input desktop is
    // asked every time.
    bool is_locked() override {
        const int notified = _state.load();
        if (notified >= 0)
            return notified == 1;
        return input_desktop_is_locked();
    }

  private:
    NotifiedState _state{-1};
    HWND _window = nullptr;
    std::thread _thread;
};

}  // namespace

std::unique_ptr<ScreenLock> make_screen_lock() {
    return std::make_unique<WindowsScreenLock>();
}
