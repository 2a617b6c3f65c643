#pragma once
// Global keyboard and mouse listeners: observe-only hooks that report that input happened
// anywhere on the user's desktop. Each listener runs on a thread of its own for the whole
// process and calls on_input from that thread.
#include <functional>
#include <memory>

#include "core/result.h"

using InputCallback = std::function<void()>;

class InputHooks {
  public:
    virtual ~InputHooks() = default;
    // Mouse moves, clicks and scrolls. A backend that can also learn that some input happened
    // without knowing its kind (Windows' session-wide last-input time, which sees what its
    // hooks miss) reports that here too.
    virtual Status<> start_mouse_listener(InputCallback on_input) = 0;
    // Key presses.
    virtual Status<> start_keyboard_listener(InputCallback on_input) = 0;
};

std::unique_ptr<InputHooks> make_input_hooks();
