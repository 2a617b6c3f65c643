#include "app/tracker_application.h"

#include <exception>

#include "core/diagnostics.h"

TrackerApplication::TrackerApplication(int& argc, char** argv) : QApplication(argc, argv) {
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
