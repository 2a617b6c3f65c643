// Applications of the Windows day under wine: one window per title, each brought to the front in
// turn for its seconds while the mouse moves and a key is typed through SendInput, which is what
// wine's low-level hooks see (they never see X input meant for other programs). Prints, per
// window, how long it was in front, so that the caller can compare with what was recorded.
// usage: desk_apps.exe SECONDS TITLE [SECONDS TITLE ...]
// Output lines: "<milliseconds in front>\t<title>" (UTF-8), one per window, in the given order.
//
// It also plays the two processes of a Store app (copied under their names by the sampler's
// tests), each staying until it is ended (at most two minutes):
//   desk_apps.exe --frame TITLE [CLASS]     the frame: a window TITLE, with a child window of
//                                           its own of class CLASS if given
//   desk_apps.exe --child CLASS FRAME_TITLE the app: a child window of class CLASS in the
//                                           window FRAME_TITLE of another process
// And it measures another program's window, for the tests at a display scale above 100 %:
//   desk_apps.exe --measure TITLE           waits up to a minute for a visible window TITLE and
//                                           prints its client area in physical pixels, "WxH"
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

struct ArgumentsFree {
    void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};
using Arguments = std::unique_ptr<wchar_t*, ArgumentsFree>;

std::string to_utf8(std::wstring_view text) {
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

class AppWindow {
  public:
    explicit AppWindow(const std::wstring& title) {
        static const ATOM window_class = [] {
            WNDCLASSW description{};
            description.lpfnWndProc = DefWindowProcW;
            description.hInstance = GetModuleHandleW(nullptr);
            description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            description.lpszClassName = L"DeskAppWindow";
            return RegisterClassW(&description);
        }();
        _window = CreateWindowExW(0, MAKEINTATOM(window_class), title.c_str(),
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 420, 120, 500, 360, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~AppWindow() {
        if (_window)
            DestroyWindow(_window);
    }
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;
    HWND handle() const { return _window; }

  private:
    HWND _window = nullptr;
};

// Runs this thread's messages for the given time, so that the windows stay responsive.
void pump_for(std::chrono::milliseconds duration) {
    const auto end = SteadyClock::now() + duration;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (SteadyClock::now() < end);
}

bool bring_to_front(HWND window) {
    const auto end = SteadyClock::now() + 10s;
    while (SteadyClock::now() < end) {
        SetForegroundWindow(window);
        pump_for(100ms);
        if (GetForegroundWindow() == window)
            return true;
    }
    return false;
}

INPUT mouse_move(LONG dx, LONG dy) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    return input;
}

INPUT key(WORD virtual_key, bool release) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    return input;
}

// A little work in the window in front: the mouse there and back, and one key typed.
bool work_a_little() {
    INPUT inputs[] = {mouse_move(7, 5), key('N', false), key('N', true), mouse_move(-7, -5)};
    const UINT count = sizeof(inputs) / sizeof(inputs[0]);
    return SendInput(count, inputs, sizeof(INPUT)) == count;
}

HWND create_child(const std::wstring& class_name, HWND parent) {
    WNDCLASSW description{};
    description.lpfnWndProc = DefWindowProcW;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    description.lpszClassName = class_name.c_str();
    RegisterClassW(&description);
    return CreateWindowExW(0, class_name.c_str(), L"", WS_CHILD | WS_VISIBLE, 0, 30, 400, 300,
                           parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

constexpr auto LONGEST_STAY = 120s;

int play_frame(const std::wstring& title, const wchar_t* own_child_class) {
    const AppWindow frame(title);
    if (!frame.handle() || (own_child_class && !create_child(own_child_class, frame.handle()))) {
        std::fprintf(stderr, "could not open the frame %s\n", to_utf8(title).c_str());
        return 1;
    }
    pump_for(LONGEST_STAY);
    return 0;
}

int play_hosted_app(const std::wstring& class_name, const std::wstring& frame_title) {
    HWND frame = nullptr;
    const auto end = SteadyClock::now() + 10s;
    while (!(frame = FindWindowW(nullptr, frame_title.c_str())) && SteadyClock::now() < end)
        pump_for(50ms);
    if (!frame || !create_child(class_name, frame)) {
        std::fprintf(stderr, "could not open a window in %s\n", to_utf8(frame_title).c_str());
        return 1;
    }
    pump_for(LONGEST_STAY);
    return 0;
}

int measure(const std::wstring& title) {
    // Physical pixels, whatever the scale: this process is per-monitor aware.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const auto end = SteadyClock::now() + 60s;
    HWND window = nullptr;
    while (!((window = FindWindowW(nullptr, title.c_str())) && IsWindowVisible(window)) &&
           SteadyClock::now() < end)
        pump_for(100ms);
    RECT client{};
    if (!window || !IsWindowVisible(window) || !GetClientRect(window, &client)) {
        std::fprintf(stderr, "no window %s\n", to_utf8(title).c_str());
        return 1;
    }
    std::printf("%ldx%ld\n", client.right - client.left, client.bottom - client.top);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    const Arguments arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    if (arguments && (count == 3 || count == 4) &&
        std::wstring_view(arguments.get()[1]) == L"--frame")
        return play_frame(arguments.get()[2], count == 4 ? arguments.get()[3] : nullptr);
    if (arguments && count == 3 && std::wstring_view(arguments.get()[1]) == L"--measure")
        return measure(arguments.get()[2]);
    if (arguments && count == 4 && std::wstring_view(arguments.get()[1]) == L"--child")
        return play_hosted_app(arguments.get()[2], arguments.get()[3]);
    if (!arguments || count < 3 || count % 2 == 0) {
        std::fputs("usage: desk_apps.exe SECONDS TITLE [SECONDS TITLE ...]\n", stderr);
        return 2;
    }
    struct Turn {
        std::chrono::seconds length;
        std::wstring title;
        std::unique_ptr<AppWindow> window;
        long long front_ms = 0;
    };
    std::vector<Turn> turns;
    for (int i = 1; i + 1 < count; i += 2) {
        const std::wstring title = arguments.get()[i + 1];
        turns.push_back({std::chrono::seconds(_wtoi(arguments.get()[i])), title,
                         std::make_unique<AppWindow>(title)});
        if (!turns.back().window->handle()) {
            std::fprintf(stderr, "could not open the window %s\n", to_utf8(title).c_str());
            return 1;
        }
    }
    pump_for(300ms);
    for (Turn& turn : turns) {
        if (!bring_to_front(turn.window->handle())) {
            std::fprintf(stderr, "could not bring %s to the front\n", to_utf8(turn.title).c_str());
            return 1;
        }
        const auto since = SteadyClock::now();
        while (SteadyClock::now() - since < turn.length) {
            if (!work_a_little()) {
                std::fprintf(stderr, "SendInput failed: %lu\n", GetLastError());
                return 1;
            }
            pump_for(250ms);
        }
        turn.front_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since)
                .count();
    }
    for (const Turn& turn : turns)
        std::printf("%lld\t%s\n", turn.front_ms, to_utf8(turn.title).c_str());
    return 0;
}
