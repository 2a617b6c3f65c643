// The composition root: brings the process up in its fixed order, builds the main window and
// wires the parts together, then runs the UI loop until the tray's Exit ends it.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/config.h"
#include "app/main_window.h"
#include "app/qt_ui_bridge.h"
#include "app/tracker_application.h"
#include "platform/executable_path.h"
#include "store/db_init.h"

namespace {

int run(int argc, char** argv) {
    config::load_config(executable_path());
    config::setup_folders();

    TrackerApplication app(argc, argv);
    MainWindow window;
    load_window_icon(window, QString::fromStdString(config::paths().APP_TRAY_ICON.string()));
    config::setup_folders();

    QtUiBridge ui(&window);
    init_db(config::paths().DB_PATH);

    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    int code = 0;
    try {
        code = run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Veltra Tracker cannot start: %s\n", error.what());
        code = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Background threads are detached and may still run: end without destroying statics.
    std::quick_exit(code);
}
