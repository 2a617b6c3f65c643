// Global input on Windows: low-level mouse and keyboard hooks, each installed on a thread of its
// own that runs a message loop (Windows calls a low-level hook on the thread that installed it,
// from inside that thread's message retrieval). The hooks only observe: every event is passed
// on with CallNextHookEx. Windows silently removes a low-level hook that takes too long, so the
// procedures do nothing but call the callback, which must not block.
#include <windows.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/input_hooks.h"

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

class WindowsInputHooks final : public InputHooks {
  public:
    Status<> start_mouse_listener(InputCallback on_input) override {
        return start_hook_thread(WH_MOUSE_LL, mouse_hook, "mouse", std::move(on_input));
    }
    Status<> start_keyboard_listener(InputCallback on_input) override {
        return start_hook_thread(WH_KEYBOARD_LL, keyboard_hook, "keyboard", std::move(on_input));
    }
};

}  // namespace

std::unique_ptr<InputHooks> make_input_hooks() {
    return std::make_unique<WindowsInputHooks>();
}
