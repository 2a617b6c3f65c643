#pragma once
// The desktop's facts on GNOME's Wayland session. Each factory returns null when the desktop
// does not offer what it needs.
#include <memory>

#include "platform/foreground_window.h"
#include "platform/input_hooks.h"
#include "platform/screen_grab.h"

std::unique_ptr<ForegroundWindow> make_gnome_foreground_window();  // null without the extension
std::unique_ptr<InputHooks> make_gnome_input_hooks();              // Mutter's IdleMonitor
std::unique_ptr<ScreenGrab> make_gnome_screen_grab();              // the portal's Screenshot
