// The composition root: brings the process up in its fixed order, builds the main window and
// wires the parts together, then runs the UI loop until the tray's Exit ends it.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/hide_to_tray.h"
#include "app/main_window.h"
#include "app/program_screens.h"
#include "app/qt_ui_bridge.h"
#include "app/single_instance.h"
#include "app/system_tray.h"
#include "app/tracker_application.h"
#include "core/clock.h"
#include "core/config.h"
#include "login/loginController.h"
#include "net/http_client.h"
#include "net/service_settings.h"
#include "platform/data_protection.h"
#include "platform/executable_path.h"
#include "platform/private_files.h"
#include "session/session_loops.h"

namespace {

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(code);
}

// Objects that detached threads may still use while the process ends live until quick_exit.
struct ProcessWide {
    std::unique_ptr<DataProtection> protection = make_user_data_protection();
    SessionLoops session_loops;
};

int run(int argc, char** argv) {
    config::load_config(executable_path());
    TrackerApplication app(argc, argv);
    // One program per user: a second start brings the running one's window back and ends
    // before it touches anything.
    SingleInstance instance;
    if (instance.activate_running_instance())
        return 0;

    // Screenshots, the database and its WAL files are the user's alone, whatever the umask.
    restrict_new_files_to_owner();
    init_http();
    auto* process = new ProcessWide();  // never destroyed, see above
    config::setup_folders();

    MainWindow window;
    load_window_icon(window, QString::fromStdString(config::paths().APP_TRAY_ICON.string()));
    config::setup_folders();
    SystemTrayIcon tray(window, QString::fromUtf8(config::APP_TITLE));
    window.set_close_handler([&window, &tray] { on_close(window, tray); });

    auto* ui = new QtUiBridge(&window);  // posted tasks may arrive until the very end
    auto* controller = new LoginController(*ui, *process->protection, compiled_service_settings(),
                                           config::paths().DB_PATH);
    set_program_screens(*ui, window, *controller, process->session_loops, system_clock());
    if (instance.listen([&tray] { tray._on_open(); }) ==
        SingleInstance::ListenResult::another_instance) {
        return 0;
    }

    if (controller->login_status_check()) {
        ui->show_dashboard();
    } else {
        ui->show_login();
    }
    window.show();
    // Background threads are detached and may still run, and may still post to the UI: end
    // here, without destroying the window, the application object or any static.
    const int code = app.exec();
    end_process(code);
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
    end_process(code);
}
