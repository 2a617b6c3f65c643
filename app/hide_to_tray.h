#pragma once
// The main window's close handler: the window goes off the screen and the taskbar, a short
// notice near the bottom right corner says where the program went, and the tray icon appears.
#include <QList>
#include <QPointer>
#include <QString>

class MainWindow;
class QWidget;
class SystemTrayIcon;

// How long the notice stays, and its distances from the screen's right and bottom edges.
inline constexpr int TRAY_NOTICE_MS = 3500;
inline constexpr int TRAY_NOTICE_RIGHT_GAP = 20;
inline constexpr int TRAY_NOTICE_BOTTOM_GAP = 60;

// Hides `root`, shows the notice (its errors are ignored) and then always the tray icon.
// Where the desktop has no tray, the notice says how to get the window back instead.
void on_close(MainWindow& root, SystemTrayIcon& tray);

// The notice's text for a desktop with or without a system tray.
QString tray_notice_text(bool tray_available);

// Notices still on screen (several when the window was closed again within their life).
QList<QPointer<QWidget>> tray_notices();
// Removes every notice at once, e.g. when the window's content is replaced.
void close_tray_notices();
