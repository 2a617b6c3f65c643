#include "session/screenshot_window.h"

#include <webp/decode.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <memory>

QString local_clock_time(std::chrono::system_clock::time_point time) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm"));
}

ScreenshotWindow::ScreenshotWindow(QWidget* owner) : QLabel(owner, Qt::Window) {
    setObjectName(QStringLiteral("screenshot_window"));
    setAlignment(Qt::AlignCenter);
    setMinimumSize(200, 120);
}

void ScreenshotWindow::show_screenshot(std::chrono::system_clock::time_point taken,
                                       const std::vector<uint8_t>& webp) {
    setWindowTitle(QStringLiteral("Screenshot %1").arg(local_clock_time(taken)));
    int width = 0, height = 0;
    const std::unique_ptr<uint8_t, decltype(&WebPFree)> rgb(
        WebPDecodeRGB(webp.data(), webp.size(), &width, &height), &WebPFree);
    if (!rgb) {
        setPixmap({});
        setText(QStringLiteral("The screenshot cannot be shown."));
        return;
    }
    const QImage image(rgb.get(), width, height, width * 3, QImage::Format_RGB888);
    // The decoded rows are freed on return: the pixmap holds a copy.
    QPixmap picture = QPixmap::fromImage(image);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QSize room = screen->availableSize() * 4 / 5;
        if (picture.width() > room.width() || picture.height() > room.height())
            picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    setPixmap(picture);
    resize(picture.size());
}
