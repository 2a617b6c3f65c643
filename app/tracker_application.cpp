#include "app/tracker_application.h"

#include <exception>

#include "core/diagnostics.h"

void prefer_native_wayland(DesktopKind kind) {
    const bool wayland = kind == DesktopKind::wlroots || kind == DesktopKind::gnome ||
                         kind == DesktopKind::other_wayland;
    if (wayland && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

TrackerApplication::TrackerApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The desktop finds the program's entry, icon and name by this: the app id of its Wayland
    // windows, and the tray's StatusNotifier item.
    setDesktopFileName(QStringLiteral(TRACKER_DESKTOP_FILE_NAME));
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
