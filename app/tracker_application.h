#pragma once
// The Qt application object. An error that escapes a UI event handler is written to the
// diagnostic output and the window goes on working.
#include <QApplication>

#include "platform/desktop_session.h"

// Before the application object: in a Wayland session the window becomes a native Wayland
// client where Qt's Wayland plugin is installed, else an XWayland one. A platform the user
// chose with QT_QPA_PLATFORM is kept.
void prefer_native_wayland(DesktopKind kind);

class TrackerApplication : public QApplication {
  public:
    TrackerApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
