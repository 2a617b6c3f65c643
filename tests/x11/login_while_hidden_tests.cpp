// A login that finishes while the window is hidden in the tray, with the program's own screen
// switching, the real login controller and a scripted HTTPS service.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <future>

#include "app/program_screens.h"
#include "app/qt_ui_bridge.h"
#include "core/config.h"
#include "login/loginController.h"
#include "login/login_ui.h"
#include "loops/session_loops.h"
#include "platform/linux/data_protection_linux.h"
#include "session/dashboard_ui.h"
#include "store/app_folders.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_https_server.h"
#include "tests/x11/hidden_window_fixture.h"

namespace {

constexpr const char* kEmployee = R"({"status": true, "message": "OK", "data": {
    "id": 41, "name": "Dana Reyes", "email": "dana@example.test", "company_id": 3,
    "active_token": "tok-41", "toddays_worked_time": "00:00:00",
    "toddays_active_time": "00:00:00", "toddays_inactive_time": "00:00:00",
    "task_note": ""}})";

// The configuration for a program in the test's home; gives the database's path.
std::filesystem::path configure_home(const std::filesystem::path& home) {
    ::setenv("HOME", home.c_str(), 1);
    config::load_config(home, home / "bin" / "tracker");
    setup_app_folders();
    return config::paths().DB_PATH;
}

class LoginWhileHiddenTest : public HiddenWindowFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "no tray host on the display";
        HiddenWindowFixture::SetUp();
    }

    template <class T>
    T* screen() {
        return _window.findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
    }

    std::filesystem::path db_path = configure_home(_home.path());
    ScriptedHttpsServer server;
    std::unique_ptr<DataProtection> protection =
        make_key_file_data_protection(_home.path() / "token.key");
    QtUiBridge ui{&_window};
    LoginController controller{ui, *protection, test_settings(server.base_url()), db_path};
    SessionLoops loops;
    FakeClock clock;
};

TEST_F(LoginWhileHiddenTest, OpenShowsTheDashboardAndNoNoticeIsLeft) {
    // The service answers the login only once the window is hidden.
    std::promise<void> hidden;
    std::shared_future<void> window_hidden = hidden.get_future().share();
    server.on("/api/login", [window_hidden](const RecordedRequest&) {
        window_hidden.wait();
        return ScriptedReply::json(200, kEmployee);
    });
    set_program_screens(ui, _window, controller, loops, clock);
    ui.show_login();
    auto* login = screen<LoginUI>();
    ASSERT_NE(login, nullptr);
    login->findChild<QLineEdit*>(QStringLiteral("email_entry"))->setText("dana@example.test");
    login->findChild<QLineEdit*>(QStringLiteral("password_entry"))->setText("secret");
    login->findChild<QPushButton*>(QStringLiteral("login_button"))->click();

    close_by_window_manager();
    expect_window_hidden();
    ASSERT_EQ(tray_notices().size(), 1);
    hidden.set_value();

    // The dashboard takes the hidden window's place, and the notice goes with the login screen.
    ASSERT_TRUE(QTest::qWaitFor([this] { return screen<DashboardUI>() != nullptr; }));
    EXPECT_FALSE(_window.isVisible());
    process_deferred_deletes();
    EXPECT_TRUE(tray_notices().isEmpty());  // at once, not at the end of its 3500 ms
    EXPECT_EQ(screen<LoginUI>(), nullptr);

    menu_action(QStringLiteral("Open"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([this] { return _window.isVisible(); }));
    EXPECT_TRUE(QTest::qWaitFor([this] { return _x.is_viewable(_window.winId()); }));
    EXPECT_NE(screen<DashboardUI>(), nullptr);
    EXPECT_EQ(_tray.icon(), nullptr);
    EXPECT_TRUE(tray_notices().isEmpty());
}

}  // namespace
