#pragma once
// The last screenshot as it was stored (blurred if the deployment blurs), in a window of its own
// that the dashboard opens on request and fills again with each new screenshot.
#include <QLabel>
#include <chrono>
#include <cstdint>
#include <vector>

// "HH:mm" in local time, as the dashboard names a screenshot.
QString local_clock_time(std::chrono::system_clock::time_point time);

class ScreenshotWindow : public QLabel {
    Q_OBJECT
  public:
    // A window of its own that goes with `owner`.
    explicit ScreenshotWindow(QWidget* owner);
    // Shows the stored file's picture, scaled down to fit most of the screen. A file that does
    // not decode shows a line saying so.
    void show_screenshot(std::chrono::system_clock::time_point taken,
                         const std::vector<uint8_t>& webp);
};
