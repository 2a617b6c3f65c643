#include "app/tracker_application.h"

#include <exception>

#include "core/diagnostics.h"

namespace {

// The desktop entry the package installs (packaging/veltra-tracker.desktop), without ".desktop".
constexpr const char* DESKTOP_FILE_NAME = "veltra-tracker";

}  // namespace

void prefer_native_wayland(DesktopKind kind) {
    const bool wayland = kind == DesktopKind::wlroots || kind == DesktopKind::gnome ||
                         kind == DesktopKind::other_wayland;
    if (wayland && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

TrackerApplication::TrackerApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The app id of the program's Wayland windows: the desktop finds the entry's name and icon
    // by it.
    setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
    // Hidden to the tray, the program keeps running without a visible window.
    setQuitOnLastWindowClosed(false);
}

bool TrackerApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        print_diagnostic("Exception in UI handler:", error.what());
    } catch (...) {
        print_diagnostic("Exception in UI handler: unknown error");
    }
    return false;
}
