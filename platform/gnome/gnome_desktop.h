#pragma once
// The desktop facts on GNOME's Wayland session, read on the user's session bus: activity from
// Mutter's idle monitor, screenshots through the desktop portal, the window in front through
// the Shell extension this program ships. Each factory gives null when the desktop lacks it.
#include <memory>

#include "core/result.h"
#include "platform/foreground_window.h"
#include "platform/input_hooks.h"
#include "platform/screen_grab.h"
#include "platform/screenshot_permission.h"

// Null without the program's Shell extension running (com.veltra.Tracker.Shell).
std::unique_ptr<ForegroundWindow> make_gnome_foreground_window();
// Null without org.gnome.Mutter.IdleMonitor.
std::unique_ptr<InputHooks> make_gnome_input_hooks();
// Null without the desktop portal's Screenshot interface.
std::unique_ptr<ScreenGrab> make_gnome_screen_grab();

// GNOME asks the user once whether programs may take screenshots, at the first portal request,
// and keeps the answer. The program says what the screenshots are for before that prompt:
// these two let it do so at the first Start.
// The answer the portal keeps for programs that are not sandboxed; not_asked when it keeps
// none or cannot be read.
ScreenshotPermission screenshot_permission();
// One portal request, which brings up GNOME's prompt when the user has not answered yet; the
// screenshot it makes is deleted at once. Waits for the user's answer.
Status<> request_screenshot_permission();
