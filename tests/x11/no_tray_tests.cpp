// A desktop without a system tray (a display with a window manager and no tray host): closing
// still hides the window, the notice says how to get it back, and starting the program again
// brings the window back through the single-instance guard.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstring>

#include "app/hide_to_tray.h"
#include "app/single_instance.h"
#include "tests/support/temp_home.h"
#include "tests/x11/hidden_window_fixture.h"

namespace {

// A socket path of the test's own, as the program uses one in the user's runtime folder.
QString server_name_in(const TempHome& folder) {
    return QString::fromStdString((folder.path() / "instance").string());
}

// What a killed instance leaves behind: a socket file with no one listening.
void leave_stale_socket(const QString& server_name) {
    const QByteArray path = server_name.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// Starts a second "program" that asks the instance on server_name to show itself; returns
// its exit code. The UI loop runs meanwhile, so the instance in this process can answer.
int start_again(const QString& server_name) {
    QProcess second;
    second.start(QStringLiteral(SINGLE_INSTANCE_CLIENT), {server_name});
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    return second.exitCode();
}

class NoTrayTest : public HiddenWindowFixture {
  protected:
    void SetUp() override {
        ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a tray host runs here";
        HiddenWindowFixture::SetUp();
    }
};

TEST_F(NoTrayTest, CloseHidesAndStartingAgainBringsTheWindowBack) {
    auto* content = _window.findChild<QLabel*>(QStringLiteral("content"));
    const QString name = server_name_in(_home);
    leave_stale_socket(name);
    EXPECT_FALSE(SingleInstance(name).activate_running_instance());
    SingleInstance instance(name);
    ASSERT_EQ(instance.listen([this] { _tray._on_open(); }),
              SingleInstance::ListenResult::listening);

    close_by_window_manager();
    expect_window_hidden();
    expect_one_notice_in_place(tray_notice_text(false));

    show_other_window_in_front();
    EXPECT_EQ(start_again(name), 0);
    expect_window_back(content);

    // Shown but behind another window: a start brings it to the front and focuses it.
    show_other_window_in_front();
    EXPECT_EQ(start_again(name), 0);
    expect_window_back(content);
}

TEST(SingleInstanceTest, StartWithNoInstanceRunningIsNotTold) {
    TempHome folder;
    EXPECT_EQ(start_again(server_name_in(folder)), 3);
}

}  // namespace
