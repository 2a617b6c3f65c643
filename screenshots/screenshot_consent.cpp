#include "screenshots/screenshot_consent.h"

#include <future>
#include <memory>

#include "core/ui_bridge.h"

ScreenshotConsentGrab::ScreenshotConsentGrab(ScreenGrab& desktop_grab,
                                             std::function<ScreenshotPermission()> permission)
    : _desktop_grab(desktop_grab), _permission(std::move(permission)) {}

void ScreenshotConsentGrab::set_ui(UiBridge& ui) {
    std::lock_guard lock(_mutex);
    _ui = &ui;
}

Result<RgbFrame> ScreenshotConsentGrab::grab() {
    std::unique_lock lock(_mutex);
    if (_first_capture_done || _ui == nullptr) {
        lock.unlock();
        return _desktop_grab.grab();
    }
    _first_capture_done = true;
    if (_permission() != ScreenshotPermission::not_asked) {
        lock.unlock();
        return _desktop_grab.grab();
    }
    // Other captures wait for the answer here rather than put the desktop's prompt up twice.
    _tell_and_wait(SCREENSHOT_CONSENT_TEXT);
    auto frame = _desktop_grab.grab();
    if (!frame && _permission() == ScreenshotPermission::refused) {
        UiBridge& ui = *_ui;
        ui.post([&ui] { ui.show_info(SCREENSHOT_CONSENT_TITLE, SCREENSHOT_REFUSED_TEXT); }, 0);
    }
    return frame;
}

void ScreenshotConsentGrab::_tell_and_wait(const char* text) {
    auto read = std::make_shared<std::promise<void>>();
    auto closed = read->get_future();
    UiBridge& ui = *_ui;
    ui.post(
        [&ui, text, read] {
            ui.show_info(SCREENSHOT_CONSENT_TITLE, text);
            read->set_value();
        },
        0);
    closed.wait();
}
