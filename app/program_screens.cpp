#include "app/program_screens.h"

#include "app/hide_to_tray.h"
#include "app/main_window.h"
#include "app/qt_ui_bridge.h"
#include "login/login_ui.h"
#include "session/dashboard_ui.h"

void set_program_screens(QtUiBridge& ui, MainWindow& window, LoginController& controller,
                         SessionLoops& loops, Clock& clock, DesktopCoverage coverage) {
    ui.set_screen_builders(
        [&window, &controller, &loops, &clock, coverage] {
            window.clear_content();
            close_tray_notices();
            window.set_content(new DashboardUI(controller, loops, clock, coverage));
        },
        [&window, &controller] {
            window.clear_content();
            window.set_content(new LoginUI(controller));
        });
}
