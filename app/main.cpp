// The composition root: brings the process up in its fixed order, builds the main window and
// wires the parts together, then runs the UI loop until the tray's Exit ends it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/hide_to_tray.h"
#include "app/main_window.h"
#include "app/program_screens.h"
#include "app/qt_ui_bridge.h"
#include "app/quit_request.h"
#include "app/single_instance.h"
#include "app/system_tray.h"
#include "app/tracker_application.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/diagnostics.h"
#include "login/loginController.h"
#include "loops/session_loops.h"
#include "net/http_client.h"
#include "net/service_settings.h"
#include "platform/data_protection.h"
#include "platform/desktop_sensing.h"
#include "platform/executable_path.h"
#include "platform/home_folder.h"
#include "platform/memory_release.h"
#include "platform/private_files.h"
#include "platform/process_exit.h"
#include "platform/screen_grab.h"
#include "platform/screen_lock.h"
#include "screenshots/screenshot_consent.h"
#include "screenshots/screenshot_controller.h"
#include "screenshots/screenshot_files.h"
#include "screenshots/screenshot_loops.h"
#include "session/dashboard_ui.h"
#include "session/desktop_coverage.h"
#include "store/app_folders.h"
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

// The screen of a desktop where screenshots cannot be taken. The capture chain is then never
// registered, so nothing asks it; the controller still runs the upload of stored screenshots.
class UnavailableScreen : public ScreenGrab {
  public:
    Result<RgbFrame> grab() override {
        return Error{"screenshots cannot be taken on this desktop"};
    }
};

// Objects that detached threads may still use while the process ends live until it ends.
struct ProcessWide {
    ProcessWide(std::unique_ptr<ScreenGrab> screen, std::unique_ptr<ScreenLock> lock)
        : screen_grab(screen ? std::move(screen) : std::make_unique<UnavailableScreen>()),
          screen_lock(std::move(lock)) {}

    // Whether the session is locked now; empty where a lock cannot be seen.
    std::function<bool()> screen_locked() const {
        if (!screen_lock)
            return {};
        return [lock = screen_lock.get()] { return lock->is_locked(); };
    }

    std::unique_ptr<DataProtection> protection = make_user_data_protection();
    SessionLoops session_loops;
    DbQueue db_queue;  // the activity records on their way to the database writer
    std::unique_ptr<ScreenGrab> screen_grab;
    std::unique_ptr<ScreenLock> screen_lock;  // watched from start to the end of the process
    ScreenshotController screenshots{*screen_grab,
                                     system_clock(),
                                     compiled_service_settings(),
                                     config::paths().DB_PATH,
                                     config::paths().SCREENSHOT_FOLDER,
                                     release_free_memory,
                                     screen_locked()};
};

// The idle monitor's listeners run for the whole process; a missing display or input extension
// ends start-up with a message that names it. A desktop whose activity cannot be read has no
// idle monitor: no tick is made there rather than a false "INACTIVE".
void start_idle_monitor(std::unique_ptr<InputHooks> input) {
    if (!input)
        return;
    auto* hooks = input.release();  // never destroyed, see above
    if (auto started = keyboard_mouse::start_idle_monitor(*hooks, system_clock()); !started)
        throw std::runtime_error(started.error().message);
}

int run(int argc, char** argv) {
    config::load_config(home_folder(), executable_path());
    // What the program can see of this desktop, chosen once for the whole process.
    DesktopSensing sensing = make_desktop_sensing();
    const DesktopCoverage coverage{sensing.kind, sensing.input != nullptr,
                                   sensing.foreground != nullptr, sensing.screen != nullptr};
    // The dashboard shows the same line; it goes to the diagnostic output too, for support.
    if (const std::string line = desktop_coverage_line(coverage); !line.empty())
        print_diagnostic(std::string("Desktop (") + desktop_kind_name(coverage.kind) + "):", line);
    start_idle_monitor(std::move(sensing.input));
    prefer_native_wayland(sensing.kind);
    TrackerApplication app(argc, argv);
    // One program per user: a second start brings the running one's window back and ends
    // before it touches anything.
    SingleInstance instance;
    if (instance.activate_running_instance())
        return 0;

    // Screenshots, the database and its WAL files are the user's alone, whatever the umask.
    restrict_new_files_to_owner();
    init_http();
    // GNOME asks its user before any program may take screenshots: the first capture first
    // says what they are for.
    ScreenshotConsentGrab* screenshot_consent = nullptr;
    if (sensing.screen && sensing.screenshot_permission) {
        auto* desktop_grab = sensing.screen.release();  // never destroyed, see above
        auto consent =
            std::make_unique<ScreenshotConsentGrab>(*desktop_grab, sensing.screenshot_permission);
        screenshot_consent = consent.get();
        sensing.screen = std::move(consent);
    }
    // never destroyed, see above
    auto* process = new ProcessWide(std::move(sensing.screen), std::move(sensing.lock));
    setup_app_folders();
    // The order of registration is the order in which a Start starts the loops: tracking,
    // activity upload, capture, screenshot upload.
    auto* foreground = sensing.foreground.release();  // never destroyed, see above
    register_activity_loops(process->session_loops, process->db_queue, foreground,
                            coverage.activity, process->screen_locked());
    register_screenshot_loops(process->session_loops, process->screenshots, coverage.screenshots);

    MainWindow window;
    load_window_icon(window, QString::fromStdString(config::paths().APP_TRAY_ICON.string()));
    SystemTrayIcon tray(window, QString::fromUtf8(config::APP_TITLE));
    window.set_close_handler([&window, &tray] { on_close(window, tray); });

    auto* ui = new QtUiBridge(&window);  // posted tasks may arrive until the very end
    if (screenshot_consent)
        screenshot_consent->set_ui(*ui);
    auto* controller = new LoginController(*ui, *process->protection, compiled_service_settings(),
                                           config::paths().DB_PATH);
    set_program_screens(*ui, window, *controller, process->session_loops, system_clock(), coverage);
    // Later starts bring the window back; the installer asks the program to quit before it
    // replaces or removes it.
    const auto quit = [&window, &tray, process] {
        quit_on_request(window, process->session_loops, process->db_queue,
                        [&tray] { tray._on_exit(); });
    };
    const SingleInstance::ListenResult listening =
        instance.listen([&tray] { tray._on_open(); }, quit);
    if (listening == SingleInstance::ListenResult::another_instance)
        return 0;
    // Only now is this start known to be the only one: a start that met no instance at first
    // may still find one here, whose screenshot in the making is a .part file. Where the name
    // could not be used, another instance may run unguarded: its files stay too.
    if (listening == SingleInstance::ListenResult::listening)
        discard_unfinished_screenshots(config::paths().SCREENSHOT_FOLDER, config::paths().DB_PATH);
    start_db_worker(process->db_queue, {config::paths().DB_PATH, system_clock()});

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
