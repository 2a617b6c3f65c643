// The Win32 listeners and window sampler under wine. Wine's hooks and foreground window see
// only wine's own windows and SendInput, so the test makes its own window and injects input.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/foreground_window.h"
#include "platform/input_hooks.h"
#include "platform/windows/input_hooks_windows.h"
#include "tracking/activity_tracker.h"
#include "tracking/keyboard_mouse.h"

namespace {

using namespace std::chrono_literals;

// What reached the test's window, after the hooks.
struct WindowInput {
    std::atomic<int> mouse_moves{0};
    std::atomic<int> button_downs{0};
    std::atomic<int> wheels{0};
    std::atomic<int> key_downs{0};
    std::atomic<int> key_ups{0};
} window_input;

LRESULT CALLBACK record_input(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_MOUSEMOVE:
            ++window_input.mouse_moves;
            break;
        case WM_LBUTTONDOWN:
            ++window_input.button_downs;
            break;
        case WM_MOUSEWHEEL:
            ++window_input.wheels;
            break;
        case WM_KEYDOWN:
            ++window_input.key_downs;
            break;
        case WM_KEYUP:
            ++window_input.key_ups;
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

class TestWindow {
  public:
    explicit TestWindow(const wchar_t* title) {
        static const ATOM window_class = [] {
            WNDCLASSW description{};
            description.lpfnWndProc = record_input;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"SensingTestWindow";
            return RegisterClassW(&description);
        }();
        _window = CreateWindowExW(0, MAKEINTATOM(window_class), title,
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() { DestroyWindow(_window); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND handle() const { return _window; }

  private:
    HWND _window = nullptr;
};

// Runs this thread's messages until `done` or the time is up.
template <class Condition>
bool pump_until(Condition done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(10);
    }
}

bool bring_to_front(HWND window) {
    SetForegroundWindow(window);
    return pump_until([&] { return GetForegroundWindow() == window; });
}

INPUT mouse_input(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.mouseData = data;
    return input;
}

INPUT key_input(WORD key, bool release) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    return input;
}

void send(std::vector<INPUT> inputs) {
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
              inputs.size());
}

TEST(WindowsSampler, ReadsTheForegroundWindowsTitleAndProcessWithoutExe) {
    TestWindow window(L"Größe – 測試 ✓ - Google Chrome");
    ASSERT_TRUE(bring_to_front(window.handle()));
    const auto sampler = make_foreground_window();
    EXPECT_EQ(get_active_window_title(*sampler),
              (WindowSample{"windows_sensing_tests", "Größe – 測試 ✓ - Google Chrome"}));
    SetWindowTextW(window.handle(), L"");
    EXPECT_EQ(get_active_window_title(*sampler), (WindowSample{"windows_sensing_tests", ""}));
}

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// A helper program started for a test and ended with it. Its process object may be given a
// security descriptor (SDDL) that refuses others what Windows refuses them for elevated or
// protected processes; the handle kept here has full access all the same.
class HelperProcess {
  public:
    explicit HelperProcess(std::wstring command_line, const wchar_t* process_security = nullptr) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        SECURITY_ATTRIBUTES attributes{};
        attributes.nLength = sizeof attributes;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (process_security && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                    process_security, SDDL_REVISION_1, &descriptor, nullptr))
            return;
        const std::unique_ptr<void, LocalFreer> descriptor_owner(descriptor);
        attributes.lpSecurityDescriptor = descriptor;
        if (CreateProcessW(nullptr, command_line.data(), descriptor ? &attributes : nullptr,
                           nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            _process = started.hProcess;
            _id = started.dwProcessId;
        }
    }
    ~HelperProcess() {
        if (_process == nullptr)
            return;
        TerminateProcess(_process, 0);
        WaitForSingleObject(_process, 10000);
        CloseHandle(_process);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    bool started() const { return _process != nullptr; }
    DWORD id() const { return _id; }

  private:
    HANDLE _process = nullptr;
    DWORD _id = 0;
};

std::wstring own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The test's helper, desk_apps.exe, copied into a folder of the test's own under the names of
// the programs it plays.
class HelperCopies {
  public:
    HelperCopies() {
        std::wstring temp(MAX_PATH, L'\0');
        temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
        _folder = temp + L"store_app_test_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(_folder.c_str(), nullptr);
    }
    ~HelperCopies() {
        for (const std::wstring& copy : _copies)
            DeleteFileW(copy.c_str());
        RemoveDirectoryW(_folder.c_str());
    }
    HelperCopies(const HelperCopies&) = delete;
    HelperCopies& operator=(const HelperCopies&) = delete;
    // The path of the helper under that file name, copied there on first use.
    std::wstring operator()(const std::wstring& file_name) {
        const std::wstring copy = _folder + file_name;
        if (GetFileAttributesW(copy.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (!CopyFileW((own_folder() + L"desk_apps.exe").c_str(), copy.c_str(), TRUE))
                ADD_FAILURE() << "cannot copy desk_apps.exe: error " << GetLastError();
            _copies.push_back(copy);
        }
        return copy;
    }

  private:
    std::wstring _folder;
    std::vector<std::wstring> _copies;
};

constexpr wchar_t HOSTED_APP_CLASS[] = L"Windows.UI.Core.CoreWindow";
// A helper's window: a process to start under wine, on a machine whose cores may be busy.
constexpr auto HELPER_START_LIMIT = 30s;

HWND window_of_process(const wchar_t* title, DWORD process_id) {
    HWND window = FindWindowW(nullptr, title);
    DWORD owner = 0;
    return window != nullptr && GetWindowThreadProcessId(window, &owner) && owner == process_id
               ? window
               : nullptr;
}

// Store apps: a frame process (ApplicationFrameHost.exe, or an ordinary program) whose window
// holds a child of another process, as a Store app puts its CoreWindow into the frame. Wine
// lets a window take a child of another process, as Windows does.
TEST(WindowsSampler, NamesAStoreAppByTheProcessItsFrameHosts) {
    struct Case {
        const char* name;
        const wchar_t* frame_program;
        const wchar_t* frame_own_child_class;  // a child of the frame's own process
        const wchar_t* hosted_program;         // a child of another process
        const wchar_t* hosted_child_class;
        const char* expected_application;
    };
    const Case cases[] = {
        {"the app hosted in the frame", L"ApplicationFrameHost.exe", nullptr, L"CalculatorApp.exe",
         HOSTED_APP_CLASS, "CalculatorApp"},
        {"a frame with no app in it (suspended)", L"ApplicationFrameHost.exe", nullptr, nullptr,
         nullptr, "ApplicationFrameHost"},
        {"a frame whose only CoreWindow child is its own", L"ApplicationFrameHost.exe",
         HOSTED_APP_CLASS, nullptr, nullptr, "ApplicationFrameHost"},
        {"another process's child of another class", L"ApplicationFrameHost.exe", nullptr,
         L"CalculatorApp.exe", L"ApplicationFrameInputSinkWindow", "ApplicationFrameHost"},
        {"an ordinary program with a CoreWindow child of another process", L"Viewer.exe", nullptr,
         L"CalculatorApp.exe", HOSTED_APP_CLASS, "Viewer"},
    };
    HelperCopies helpers;
    const auto sampler = make_foreground_window();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A title of each round's own, so that no window of an earlier round is taken for it.
        const std::wstring title = L"Calculator – Rechner " + std::to_wstring(++round);
        std::wstring frame_command =
            L"\"" + helpers(c.frame_program) + L"\" --frame \"" + title + L"\"";
        if (c.frame_own_child_class)
            frame_command += L" " + std::wstring(c.frame_own_child_class);
        HelperProcess frame(frame_command);
        ASSERT_TRUE(frame.started());
        HWND frame_window = nullptr;
        ASSERT_TRUE(pump_until(
            [&] { return (frame_window = window_of_process(title.c_str(), frame.id())); },
            HELPER_START_LIMIT));
        if (c.frame_own_child_class) {
            ASSERT_TRUE(pump_until(
                [&] {
                    return FindWindowExW(frame_window, nullptr, c.frame_own_child_class, nullptr);
                },
                HELPER_START_LIMIT));
        }
        std::optional<HelperProcess> hosted;
        if (c.hosted_program) {
            hosted.emplace(L"\"" + helpers(c.hosted_program) + L"\" --child " +
                           c.hosted_child_class + L" \"" + title + L"\"");
            ASSERT_TRUE(hosted->started());
            ASSERT_TRUE(pump_until(
                [&] {
                    HWND child =
                        FindWindowExW(frame_window, nullptr, c.hosted_child_class, nullptr);
                    DWORD owner = 0;
                    return child != nullptr && GetWindowThreadProcessId(child, &owner) &&
                           owner == hosted->id();
                },
                HELPER_START_LIMIT))
                << "wine gave the frame no child of another process";
        }
        ASSERT_TRUE(bring_to_front(frame_window));
        const std::string expected_title = "Calculator – Rechner " + std::to_string(round);
        EXPECT_EQ(get_active_window_title(*sampler),
                  (WindowSample{c.expected_application, expected_title}));
    }
}

// What this process writes to its standard output and error while it lives.
class CapturedOutput {
  public:
    CapturedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        _saved_out = _dup(1);
        _saved_err = _dup(2);
        const int file = _open(_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, 0600);
        _dup2(file, 1);
        _dup2(file, 2);
        _close(file);
    }
    ~CapturedOutput() {
        restore();
        std::remove(_path.c_str());
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    std::string text() {
        restore();
        std::ifstream file(_path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

  private:
    void restore() {
        if (_saved_out < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        _dup2(_saved_out, 1);
        _dup2(_saved_err, 2);
        _close(_saved_out);
        _close(_saved_err);
        _saved_out = _saved_err = -1;
    }
    std::string _path = "sampler_output_" + std::to_string(GetCurrentProcessId()) + ".txt";
    int _saved_out = -1;
    int _saved_err = -1;
};

// Windows refuses other processes' queries on some processes: an elevated one allows only the
// limited query (its integrity level keeps the rest away), a protected one or one of another
// user may allow none. Wine has no integrity levels but honours the process's own security
// descriptor, which gives the same refusals here.
TEST(WindowsSampler, KeepsTheTitleWhereTheProcessCannotBeNamedAndSaysNothing) {
    struct Case {
        const char* name;
        const wchar_t* program;
        const wchar_t* process_security;
        const wchar_t* hosted_app_security;  // with a Store app hosted in it
        std::optional<std::string> expected_application;
    };
    const Case cases[] = {
        {"an elevated program (the limited query only)", L"AdminTool.exe", L"D:P(A;;0x1000;;;WD)",
         nullptr, "AdminTool"},
        {"a protected program (no query)", L"Guard.exe", L"D:P", nullptr, std::nullopt},
        {"a Store app whose process allows no query", L"ApplicationFrameHost.exe", nullptr, L"D:P",
         std::nullopt},
    };
    HelperCopies helpers;
    const auto sampler = make_foreground_window();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring title = L"Administrator: Console " + std::to_wstring(++round);
        HelperProcess program(L"\"" + helpers(c.program) + L"\" --frame \"" + title + L"\"",
                              c.process_security);
        ASSERT_TRUE(program.started());
        HWND window = nullptr;
        ASSERT_TRUE(
            pump_until([&] { return (window = window_of_process(title.c_str(), program.id())); },
                       HELPER_START_LIMIT));
        std::optional<HelperProcess> hosted;
        if (c.hosted_app_security) {
            hosted.emplace(L"\"" + helpers(L"Photos.exe") + L"\" --child " + HOSTED_APP_CLASS +
                               L" \"" + title + L"\"",
                           c.hosted_app_security);
            ASSERT_TRUE(hosted->started());
            ASSERT_TRUE(pump_until(
                [&] { return FindWindowExW(window, nullptr, HOSTED_APP_CLASS, nullptr); },
                HELPER_START_LIMIT));
        }
        ASSERT_TRUE(bring_to_front(window));
        const std::string expected_title = "Administrator: Console " + std::to_string(round);
        // A sample every two seconds while such a window is in front: not a line each time.
        CapturedOutput output;
        std::vector<WindowSample> samples;
        for (int sample = 0; sample < 3; ++sample)
            samples.push_back(get_active_window_title(*sampler));
        const std::string written = output.text();
        for (const WindowSample& sample : samples)
            EXPECT_EQ(sample, (WindowSample{c.expected_application, expected_title}));
        EXPECT_EQ(written, "");
    }
}

class WindowsHooks : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The idle monitor as the program starts it, and counting listeners installed after it,
        // which Windows calls first: what they pass on must still reach the monitor. The hooks
        // alone: the session's last-input time would reach the monitor without them.
        static auto* monitor_hooks =
            make_windows_input_hooks({.low_level_hooks = true, .last_input_poll = false}).release();
        const auto started = keyboard_mouse::start_idle_monitor(*monitor_hooks, system_clock());
        ASSERT_TRUE(started.ok()) << started.error().message;
        static auto* counting_hooks = make_input_hooks().release();
        ASSERT_TRUE(counting_hooks->start_mouse_listener([] { ++_mouse_events; }).ok());
        ASSERT_TRUE(counting_hooks->start_keyboard_listener([] { ++_key_presses; }).ok());
    }

    void SetUp() override {
        ASSERT_TRUE(bring_to_front(_window.handle()));
        SetCursorPos(300, 250);  // over the window
    }

    static inline std::atomic<int> _mouse_events{0};
    static inline std::atomic<int> _key_presses{0};
    TestWindow _window{L"hooks"};
};

TEST_F(WindowsHooks, SeeInjectedInputAndPassItOnToTheWindow) {
    struct Case {
        const char* name;
        std::vector<INPUT> inputs;
        std::atomic<int>& listener;
        std::atomic<int>& window;
    };
    const Case cases[] = {
        {"move", {mouse_input(MOUSEEVENTF_MOVE, 5, 3)}, _mouse_events, window_input.mouse_moves},
        {"click",
         {mouse_input(MOUSEEVENTF_LEFTDOWN), mouse_input(MOUSEEVENTF_LEFTUP)},
         _mouse_events,
         window_input.button_downs},
        {"scroll",
         {mouse_input(MOUSEEVENTF_WHEEL, 0, 0, WHEEL_DELTA)},
         _mouse_events,
         window_input.wheels},
        {"key",
         {key_input('A', false), key_input('A', true)},
         _key_presses,
         window_input.key_downs},
    };
    for (const Case& c : cases) {
        keyboard_mouse::last_input_time = 0;
        const int listener_before = c.listener;
        const int window_before = c.window;
        send(c.inputs);
        EXPECT_TRUE(pump_until([&] {
            return keyboard_mouse::last_input_time > 0 && c.listener > listener_before &&
                   c.window > window_before;
        })) << c.name
            << ": monitor " << keyboard_mouse::last_input_time << ", listener "
            << c.listener - listener_before << ", window " << c.window - window_before;
    }
}

TEST_F(WindowsHooks, KeyReleasesAreNotCounted) {
    send({key_input('B', false)});
    ASSERT_TRUE(pump_until([] { return window_input.key_downs > 0; }));
    const int presses = _key_presses;
    const int releases = window_input.key_ups;
    send({key_input('B', true)});
    ASSERT_TRUE(pump_until([&] { return window_input.key_ups > releases; }));
    EXPECT_EQ(_key_presses, presses);
}

}  // namespace
