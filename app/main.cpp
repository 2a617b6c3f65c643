// The composition root: brings the process up in its fixed order, builds the main window and
// wires the parts together, then runs the UI loop until the tray's Exit ends it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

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
#include "platform/foreground_window.h"
#include "platform/input_hooks.h"
#include "platform/memory_release.h"
#include "platform/private_files.h"
#include "platform/process_exit.h"
#include "platform/screen_grab.h"
#include "screenshots/screenshot_controller.h"
#include "screenshots/screenshot_loops.h"
#include "session/dashboard_ui.h"
#include "session/session_loops.h"
#include "tracking/activity_loops.h"
#include "tracking/db_queue.h"
#include "tracking/db_worker.h"
#include "tracking/keyboard_mouse.h"

namespace {

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    end_process_now(code);
}

// Objects that detached threads may still use while the process ends live until it ends.
struct ProcessWide {
    std::unique_ptr<DataProtection> protection = make_user_data_protection();
    SessionLoops session_loops;
    DbQueue db_queue;  // the activity records on their way to the database writer
    std::unique_ptr<ScreenGrab> screen_grab = make_screen_grab();
    ScreenshotController screenshots{*screen_grab,
                                     system_clock(),
                                     compiled_service_settings(),
                                     config::paths().DB_PATH,
                                     config::paths().SCREENSHOT_FOLDER,
                                     release_free_memory};
};

// The idle monitor's listeners run for the whole process; a missing display or input extension
// ends start-up with a message that names it.
void start_idle_monitor() {
    auto* hooks = make_input_hooks().release();  // never destroyed, see above
    if (auto started = keyboard_mouse::start_idle_monitor(*hooks, system_clock()); !started)
        throw std::runtime_error(started.error().message);
}

int run(int argc, char** argv) {
    config::load_config(executable_path());
    start_idle_monitor();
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
    discard_partial_screenshots(config::paths().SCREENSHOT_FOLDER);
    start_db_worker(process->db_queue, {config::paths().DB_PATH, system_clock()});
    // The order of registration is the order in which a Start starts the loops: tracking,
    // activity upload, capture, screenshot upload.
    auto* foreground = make_foreground_window().release();  // never destroyed, see above
    register_activity_loops(process->session_loops, process->db_queue, *foreground);
    register_screenshot_loops(process->session_loops, process->screenshots);

    MainWindow window;
    load_window_icon(window, QString::fromStdString(config::paths().APP_TRAY_ICON.string()));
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
