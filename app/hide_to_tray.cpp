#include "app/hide_to_tray.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "core/config.h"
#include "app/main_window.h"
#include "app/system_tray.h"

namespace {

constexpr const char* NOTICE_BACKGROUND = "#333333";

// UI thread only, like the notices themselves.
QList<QPointer<QWidget>>& live_notices() {
    static QList<QPointer<QWidget>> notices;
    notices.removeAll(QPointer<QWidget>());
    return notices;
}

void show_notice(const QString& text) {
    // Borderless, above everything and left alone by the window manager; it takes no focus.
    auto* notice = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                            Qt::X11BypassWindowManagerHint | Qt::Tool);
    notice->setObjectName(QStringLiteral("tray_notice"));
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    live_notices().append(notice);
    QPalette palette = notice->palette();
    palette.setColor(QPalette::Window, QColor(NOTICE_BACKGROUND));
    notice->setPalette(palette);
    notice->setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(notice);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, notice);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: %1;"
                                        " padding: 5px 10px; }")
                             .arg(QLatin1String(NOTICE_BACKGROUND)));
    layout->addWidget(label);

    notice->adjustSize();  // polishes and lays out first, so the size is the label's natural one
    const QSize size = notice->size();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    notice->move(screen.x() + screen.width() - size.width() - TRAY_NOTICE_RIGHT_GAP,
                 screen.y() + screen.height() - size.height() - TRAY_NOTICE_BOTTOM_GAP);
    notice->show();
    // The notice is the timer's context: a notice removed earlier cancels its timer. A coarse
    // timer could fire up to 5% early.
    QTimer::singleShot(TRAY_NOTICE_MS, Qt::PreciseTimer, notice,
                       [notice] { notice->deleteLater(); });
}

}  // namespace

QString tray_notice_text(bool tray_available) {
    const QString title = QString::fromUtf8(config::APP_TITLE);
    if (tray_available)
        return title + QStringLiteral(" Moved to System Tray");
    return title + QStringLiteral(
                       " is still running (no system tray): start it again to open"
                       " the window");
}

void on_close(MainWindow& root, SystemTrayIcon& tray) {
    try {
        root.hide();  // unmapped: off the screen and the taskbar, not minimised
        show_notice(tray_notice_text(QSystemTrayIcon::isSystemTrayAvailable()));
    } catch (...) {
        // The notice is cosmetic; the tray icon below matters.
    }
    tray.show_tray_icon();
}

QList<QPointer<QWidget>> tray_notices() {
    return live_notices();
}

void close_tray_notices() {
    for (const QPointer<QWidget>& notice : live_notices()) {
        notice->hide();
        notice->deleteLater();
    }
    live_notices().clear();
}
