#pragma once
// What the screen tests share: a temporary home with a resource folder (so LOGO_PATH is the
// test's), a real main window with the real QtUiBridge, a login controller pointed at a
// scripted HTTPS server, a token key of the test's own, and a catcher that records and closes
// every modal box.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/qt_ui_bridge.h"
#include "core/config.h"
#include "login/loginController.h"
#include "platform/linux/data_protection_linux.h"
#include "store/app_folders.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/temp_home.h"

struct CaughtBox {
    std::string title;
    std::string text;
    // Shown as it reads, never taken as markup: the texts come from the service and from
    // errors.
    bool plain_text = true;
    bool operator==(const CaughtBox&) const = default;
};

inline void PrintTo(const CaughtBox& box, std::ostream* out) {
    *out << "[" << box.title << ": \"" << box.text << "\"" << (box.plain_text ? "" : " as markup")
         << "]";
}

// Polls for a modal box (boxes run their own event loop, in which this timer keeps firing),
// records it and closes it.
class BoxCatcher {
  public:
    BoxCatcher() {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(),
                                 label != nullptr && label->textFormat() == Qt::PlainText});
                box->done(QMessageBox::Ok);
            }
        });
        _timer.start();
    }
    std::vector<CaughtBox> boxes;

  private:
    QTimer _timer;
};

// A new screen in the window, placed there as the program's screen switch does.
template <class Screen, class... Args>
Screen* place_screen(MainWindow& window, Args&&... args) {
    auto* screen = new Screen(std::forward<Args>(args)...);
    window.set_content(screen);
    return screen;
}

// Runs the UI loop until the condition holds; false when it did not within the time.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 10'000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Points the configuration at the temporary home; LOGO_PATH is resources/logo.png beside a
// pretend executable there.
struct TestConfig {
    explicit TestConfig(const TempHome& home) {
        ::setenv("HOME", home.path().c_str(), 1);
        resources = home.path() / "bin" / "resources";
        std::filesystem::create_directories(resources);
        config::load_config(home.path(), home.path() / "bin" / "tracker");
        setup_app_folders();
    }
    std::filesystem::path resources;
};

class ScreenTest : public ::testing::Test {
  protected:
    ~ScreenTest() override {
        // Screens cleared from the window are deleted later; do it before the window goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TempHome home;
    TestConfig test_config{home};
    ScriptedHttpsServer server;
    std::unique_ptr<DataProtection> protection =
        make_key_file_data_protection(home.path() / "token.key");
    MainWindow window;
    QtUiBridge ui{&window};
    LoginController controller{ui, *protection, test_settings(server.base_url()),
                               config::paths().DB_PATH};
    BoxCatcher catcher;
};
