#pragma once
// Screenshots on a desktop that asks its user before any program may take them (GNOME's
// Wayland session). The desktop's own prompt says only that "an application" wants to take
// screenshots at any time; so the first capture of the process, at the first Start, first
// says in the program's words what the screenshots are for and waits until the user has read
// it, and only then lets the desktop ask. A refusal is said once too. Later captures pass
// straight through.
#include <functional>
#include <mutex>

#include "platform/screen_grab.h"
#include "platform/screenshot_permission.h"

class UiBridge;

inline constexpr const char* SCREENSHOT_CONSENT_TITLE = "Screenshots";
inline constexpr const char* SCREENSHOT_CONSENT_TEXT =
    "While a work session runs, Veltra Tracker takes a screenshot of your whole screen when "
    "the session starts and then every 70 to 120 seconds, and sends it to your employer's "
    "tracking service.\n\nThe desktop will now ask whether applications may take "
    "screenshots. Allow it for the screenshots of your work sessions; if you deny it, none "
    "are taken.";
inline constexpr const char* SCREENSHOT_REFUSED_TEXT =
    "Screenshots are not allowed on this desktop, so Veltra Tracker takes none during your "
    "work sessions. Everything else is tracked as before.";

class ScreenshotConsentGrab final : public ScreenGrab {
  public:
    // `permission` reads the answer the desktop keeps.
    ScreenshotConsentGrab(ScreenGrab& desktop_grab,
                          std::function<ScreenshotPermission()> permission);
    // The window comes after the capture machinery; until it is set nothing can be said, and
    // captures pass straight through (none can run before the first Start anyway).
    void set_ui(UiBridge& ui);

    Result<RgbFrame> grab() override;

  private:
    // Shows the box on the UI thread and returns once the user has closed it.
    void _tell_and_wait(const char* text);

    ScreenGrab& _desktop_grab;
    std::function<ScreenshotPermission()> _permission;
    std::mutex _mutex;  // the first capture holds it until the user has answered
    UiBridge* _ui = nullptr;
    bool _first_capture_done = false;
};
