// Global input on Windows: low-level mouse and keyboard hooks, each installed on a thread of its
// own that runs a message loop (Windows calls a low-level hook on the thread that installed it,
// from inside that thread's message retrieval). The hooks only observe: every event is passed
// on with CallNextHookEx. Windows silently removes a low-level hook that takes too long, so the
// procedures do nothing but call the callback, which must not block.
//
// Such a removal is silent, and input to an elevated window never reaches a hook of a
// non-elevated process: so besides the hooks, the session's last-input time is read once a
// second, and a change counts as input.
#include "platform/windows/input_hooks_windows.h"

#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace {

struct HookUnhooker {
    void operator()(HHOOK hook) const { UnhookWindowsHookEx(hook); }
};
using HookHandle = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookUnhooker>;

// The callback of the hook installed by this thread: a hook procedure carries no context, and
// each listener thread installs exactly one hook.
thread_local InputCallback thread_hook_callback;

LRESULT CALLBACK mouse_hook(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION)
        thread_hook_callback();
    return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data) {
    // Key presses only; WM_SYSKEYDOWN is a press with Alt held or F10.
    if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN))
        thread_hook_callback();
    return CallNextHookEx(nullptr, code, message, data);
}

Status<> start_hook_thread(int hook_type, HOOKPROC procedure, const std::string& listener,
                           InputCallback on_input) {
    std::promise<DWORD> installed;  // 0, or the error that kept the hook out
    std::future<DWORD> install_error = installed.get_future();
    std::thread([hook_type, procedure, on_input = std::move(on_input),
                 installed = std::move(installed)]() mutable {
        thread_hook_callback = std::move(on_input);
        const HookHandle hook(
            SetWindowsHookExW(hook_type, procedure, GetModuleHandleW(nullptr), 0));
        installed.set_value(hook ? 0 : GetLastError());
        if (!hook)
            return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
    }).detach();
    if (const DWORD error = install_error.get(); error != 0)
        return Error{"The " + listener + " listener cannot install its low-level hook (error " +
                     std::to_string(error) + ")."};
    return Ok{};
}

// The tick count of the session's last input, or nothing when Windows cannot tell.
std::optional<DWORD> last_input_tick() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info))
        return std::nullopt;
    return info.dwTime;
}

constexpr std::chrono::seconds LAST_INPUT_POLL_INTERVAL{1};

Status<> start_last_input_poll(InputCallback on_input) {
    // The reading at start is the baseline: input before it was never this process's to see.
    const std::optional<DWORD> baseline = last_input_tick();
    if (!baseline)
        return Error{"The mouse listener cannot read the session's last input time (error " +
                     std::to_string(GetLastError()) + ")."};
    std::thread([on_input = std::move(on_input), seen = *baseline]() mutable {
        for (;;) {
            std::this_thread::sleep_for(LAST_INPUT_POLL_INTERVAL);
            // The tick count wraps after 49.7 days: only a change means anything.
            if (const std::optional<DWORD> tick = last_input_tick(); tick && *tick != seen) {
                seen = *tick;
                on_input();
            }
        }
    }).detach();
    return Ok{};
}

class WindowsInputHooks final : public InputHooks {
  public:
    explicit WindowsInputHooks(WindowsInputSources sources) : _sources(sources) {}

    Status<> start_mouse_listener(InputCallback on_input) override {
        if (_sources.low_level_hooks) {
            if (auto hook = start_hook_thread(WH_MOUSE_LL, mouse_hook, "mouse", on_input); !hook)
                return hook;
        }
        if (_sources.last_input_poll)
            return start_last_input_poll(std::move(on_input));
        return Ok{};
    }
    Status<> start_keyboard_listener(InputCallback on_input) override {
        if (!_sources.low_level_hooks)
            return Ok{};
        return start_hook_thread(WH_KEYBOARD_LL, keyboard_hook, "keyboard", std::move(on_input));
    }

  private:
    WindowsInputSources _sources;
};

}  // namespace

std::unique_ptr<InputHooks> make_windows_input_hooks(WindowsInputSources sources) {
    return std::make_unique<WindowsInputHooks>(sources);
}

std::unique_ptr<InputHooks> make_input_hooks() {
    return make_windows_input_hooks({});
}
