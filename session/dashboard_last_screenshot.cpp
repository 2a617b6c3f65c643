// The dashboard's "Last screenshot HH:MM" line and the window its click opens.
#include <QPushButton>
#include <QString>
#include <optional>

#include "login/login_ui.h"
#include "screenshots/last_screenshot.h"
#include "session/dashboard_ui.h"
#include "session/screenshot_window.h"

QPushButton* DashboardUI::_build_last_screenshot_line() {
    _last_screenshot_btn = new QPushButton;
    _last_screenshot_btn->setObjectName(QStringLiteral("last_screenshot_btn"));
    _last_screenshot_btn->setFlat(true);
    _last_screenshot_btn->setFont(segoe_ui_font(8));
    _last_screenshot_btn->setCursor(Qt::PointingHandCursor);
    _last_screenshot_btn->setStyleSheet(QStringLiteral(
        "QPushButton { color: #2D8CFF; border: none; text-decoration: underline; }"));
    _last_screenshot_btn->hide();
    connect(_last_screenshot_btn, &QPushButton::clicked, this,
            [this] { _open_screenshot_window(); });
    return _last_screenshot_btn;
}

void DashboardUI::_show_last_screenshot() {
    if (!_session_id || last_screenshot_taken().latest_number() == _shown_screenshot)
        return;
    const std::optional<TakenScreenshot> shot = last_screenshot_taken().latest();
    if (!shot || shot->work_session_id != *_session_id)
        return;
    _shown_screenshot = shot->number;
    _last_screenshot_btn->setText(
        QStringLiteral("Last screenshot %1").arg(local_clock_time(shot->taken)));
    _last_screenshot_btn->show();
    if (_screenshot_window != nullptr && _screenshot_window->isVisible())
        _screenshot_window->show_screenshot(shot->taken, shot->webp);
}

void DashboardUI::_open_screenshot_window() {
    const std::optional<TakenScreenshot> shot = last_screenshot_taken().latest();
    if (!shot || !_session_id || shot->work_session_id != *_session_id)
        return;
    if (_screenshot_window == nullptr)
        _screenshot_window = new ScreenshotWindow(this);
    _screenshot_window->show_screenshot(shot->taken, shot->webp);
    _screenshot_window->show();
    _screenshot_window->raise();
    _screenshot_window->activateWindow();
}
