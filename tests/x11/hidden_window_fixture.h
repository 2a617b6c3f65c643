#pragma once
// The fixture of the hide-to-tray tests: a main window with content and its tray object, routed
// as the program routes them, another window of the desktop, and checks made on the X server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "app/hide_to_tray.h"
#include "app/main_window.h"
#include "app/system_tray.h"
#include "core/config.h"
#include "tests/support/temp_home.h"
#include "tests/x11/tray_test_support.h"

inline void process_deferred_deletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// How long a test waits for the desktop's own programs (the window manager, the tray host) to
// act: milliseconds on a quiet machine, seconds when they share busy cores with builds and other
// tests. Waits on the program under test keep their own bounds.
constexpr int DESKTOP_WAIT_MS = 20000;

class HiddenWindowFixture : public testing::Test {
  protected:
    void SetUp() override {
        auto* content = new QLabel(QStringLiteral("screen"));
        content->setObjectName(QStringLiteral("content"));
        _window.set_content(content);
        _window.set_close_handler([this] { on_close(_window, _tray); });
        // Another window of the desktop, in front when the main window is hidden.
        _other.setGeometry(40, 40, 500, 600);
        _window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&_window, DESKTOP_WAIT_MS))
            << _x.describe_desktop() << _x.describe_ancestry(_window.winId());
    }

    void TearDown() override {
        _tray.stop_tray();
        close_tray_notices();
        process_deferred_deletes();
    }

    // The close button, as the window manager delivers it.
    void close_by_window_manager() {
        _x.request_close(_window.winId());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !_window.isVisible(); }, DESKTOP_WAIT_MS));
    }

    QAction* menu_action(const QString& text) {
        EXPECT_NE(_tray.icon(), nullptr);
        if (!_tray.icon())
            return nullptr;
        for (QAction* action : _tray.icon()->contextMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return nullptr;
    }

    // Exactly one tray icon, docked in the tray host and on screen; returns its window.
    QWidget* expect_one_docked_icon() {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                process_deferred_deletes();
                const auto windows = tray_icon_windows();
                return windows.size() == 1 && _x.is_viewable(windows.front()->winId()) &&
                       _x.parent(windows.front()->winId()) != _x.root();
            },
            DESKTOP_WAIT_MS))
            << "tray icon windows: " << tray_icon_windows().size()
            << (tray_icon_windows().size() == 1
                    ? _x.describe_ancestry(tray_icon_windows().front()->winId())
                    : std::string());
        const auto windows = tray_icon_windows();
        return windows.size() == 1 ? windows.front() : nullptr;
    }

    // The one notice, at 20 px from the right and 60 px from the bottom edge of the screen.
    QWidget* expect_one_notice_in_place(const QString& text) {
        EXPECT_EQ(tray_notices().size(), 1);
        if (tray_notices().size() != 1)
            return nullptr;
        QWidget* notice = tray_notices().front();
        EXPECT_EQ(notice->findChild<QLabel*>()->text(), text);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return _x.is_viewable(notice->winId()); }, DESKTOP_WAIT_MS));
        const QRect placed = _x.root_geometry(notice->winId());
        const QSize screen = _x.screen_size();
        EXPECT_EQ(placed.size(), notice->sizeHint());
        EXPECT_EQ(placed.x(), screen.width() - placed.width() - 20);
        EXPECT_EQ(placed.y(), screen.height() - placed.height() - 60);
        return notice;
    }

    void expect_window_hidden() {
        EXPECT_FALSE(_window.isVisible());
        EXPECT_FALSE(_window.isMinimized());
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return !_x.is_viewable(_window.winId()); }, DESKTOP_WAIT_MS));
    }

    // Shown, above the other window, focused, with the same content; the icon gone.
    void expect_window_back(QWidget* content) {
        const auto above_other = [this] {
            const auto stacking = _x.client_stacking();  // bottom to top
            const auto window = std::find(stacking.begin(), stacking.end(), _window.winId());
            const auto other = std::find(stacking.begin(), stacking.end(), _other.winId());
            return window != stacking.end() && other != stacking.end() && window > other;
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return _window.isVisible() && QApplication::activeWindow() == &_window &&
                       _x.active_window() == _window.winId() && above_other();
            },
            DESKTOP_WAIT_MS))
            << "visible " << _window.isVisible() << ", active "
            << (QApplication::activeWindow() == &_window) << ", above " << above_other();
        EXPECT_FALSE(_window.isMinimized());
        EXPECT_EQ(_window.findChild<QLabel*>(QStringLiteral("content")), content);
        EXPECT_EQ(_tray.icon(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([] {
            process_deferred_deletes();
            return tray_icon_windows().isEmpty();
        }));
    }

    void show_other_window_in_front() {
        _other.show();
        _other.raise();
        _other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&_other, DESKTOP_WAIT_MS));
    }

    XView _x;
    TempHome _home;
    std::filesystem::path _icon_path = copy_tray_image(_home.path());
    MainWindow _window;
    QWidget _other;
    SystemTrayIcon _tray{_window, QString::fromUtf8(config::APP_TITLE), _icon_path};
};
