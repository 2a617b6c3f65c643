// Hiding to the tray on a real X display with a tray host (trayer) and a window manager
// (openbox): the window, the notice and the tray icon as the X server sees them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/hide_to_tray.h"
#include "app/main_window.h"
#include "app/system_tray.h"
#include "core/config.h"
#include "tests/support/temp_home.h"
#include "tests/x11/hidden_window_fixture.h"
#include "tests/x11/tray_test_support.h"

namespace {

const char* const ICON_ERROR = "Icon load error: ";

class TrayTest : public HiddenWindowFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                    DESKTOP_WAIT_MS))
            << "no tray host on the display";
        HiddenWindowFixture::SetUp();
    }
};

TEST_F(TrayTest, CloseHidesToTrayAndOpenBringsTheWindowBack) {
    auto* content = _window.findChild<QLabel*>(QStringLiteral("content"));
    QElapsedTimer since_close;
    since_close.start();
    close_by_window_manager();

    expect_window_hidden();
    const QPointer<QWidget> notice = expect_one_notice_in_place(tray_notice_text(true));
    ASSERT_TRUE(notice);
    const QRect placed = _x.root_geometry(notice->winId());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return _x.screen_pixel(placed.topLeft() + QPoint(1, 1)) == QColor("#333333"); },
        DESKTOP_WAIT_MS))
        << _x.screen_pixel(placed.topLeft() + QPoint(1, 1)).name().toStdString();
    ASSERT_TRUE(expect_one_docked_icon());
    QSystemTrayIcon* icon = _tray.icon();
    EXPECT_EQ(icon->objectName(), QStringLiteral("morvane_tracker"));
    EXPECT_EQ(icon->toolTip(), QString::fromUtf8(config::APP_TITLE));
    const QList<QAction*> items = icon->contextMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Open"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Exit"));
    EXPECT_EQ(icon->contextMenu()->defaultAction(), items[0]);
    EXPECT_TRUE(items[0]->font().bold());

    show_other_window_in_front();
    menu_action(QStringLiteral("Open"))->trigger();
    expect_window_back(content);
    // Open before the notice's time is up leaves the notice to go at its own time.
    if (since_close.elapsed() < 3000)
        EXPECT_TRUE(notice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.isNull(); }, 5000));
    EXPECT_GE(since_close.elapsed(), 3500 - 50);

    // Every close builds a new notice and a new icon.
    _window.close();
    expect_window_hidden();
    expect_one_notice_in_place(tray_notice_text(true));
    expect_one_docked_icon();
}

TEST_F(TrayTest, ClickOnTheIconOpensTheWindow) {
    auto* content = _window.findChild<QLabel*>(QStringLiteral("content"));
    _window.close();
    QWidget* icon_window = expect_one_docked_icon();
    ASSERT_TRUE(icon_window);
    show_other_window_in_front();

    const QPoint centre = _x.root_geometry(icon_window->winId()).center();
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(centre.x()),
                   QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}),
              0);
    expect_window_back(content);
}

TEST_F(TrayTest, QuickCloseOpenCloseLeavesOneIconAndOneRefresher) {
    _window.close();
    menu_action(QStringLiteral("Open"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return _window.isVisible(); }));
    _window.close();

    // Past a refresh period: a refresher left from the first icon would have shown itself.
    QTest::qWait(1500);
    EXPECT_EQ(SystemTrayIcon::live_refreshers(), 1);
    expect_one_docked_icon();
    ASSERT_NE(_tray.icon(), nullptr);
    EXPECT_TRUE(_tray.icon()->isVisible());

    _tray.stop_tray();
    EXPECT_TRUE(QTest::qWaitFor([] { return SystemTrayIcon::live_refreshers() == 0; }));
}

TEST_F(TrayTest, IconFileRemovedWhileHiddenShowsRedAndReportsEverySecond) {
    StdoutCapture output;
    _window.close();
    QWidget* icon_window = expect_one_docked_icon();
    ASSERT_TRUE(icon_window);
    const QRect icon_area = _x.root_geometry(icon_window->winId());
    const QColor red(255, 0, 0);
    // Where the tray shows the icon (its centre is painted for any size the tray gives it).
    const auto shown_colour = [&] { return _x.screen_pixel(icon_area.center()); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown_colour() != QColor(0, 0, 0); }, DESKTOP_WAIT_MS));
    EXPECT_NE(shown_colour(), red);
    EXPECT_EQ(output.count_lines(ICON_ERROR), 0);

    std::filesystem::remove(_icon_path);
    // Within 3 s on a quiet machine; three times that room for a busy one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown_colour() == red; }, 3000 * 3))
        << "the tray shows " << shown_colour().name().toStdString() << " at "
        << icon_area.center().x() << "," << icon_area.center().y();
    const int at_red = output.count_lines(ICON_ERROR);
    EXPECT_GE(at_red, 1);
    // Once a second: a busy machine may make a pass late (but not three times late), so each
    // line comes within 3 s of the one before; never more often over the whole watch.
    QElapsedTimer watched;
    watched.start();
    int lines = at_red;
    for (int gap = 1; gap <= 4; ++gap) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return output.count_lines(ICON_ERROR) > lines; }, 1000 * 3))
            << "no line within 3 s of line " << lines << " (gap " << gap << ")";
        lines = output.count_lines(ICON_ERROR);
    }
    EXPECT_LE(lines - at_red, watched.elapsed() / 1000 + 1);

    menu_action(QStringLiteral("Open"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return _window.isVisible(); }));
    const int at_open = output.count_lines(ICON_ERROR);
    QTest::qWait(1500);
    // At most the one pass that was making its image when Open came.
    EXPECT_LE(output.count_lines(ICON_ERROR), at_open + 1);
    EXPECT_EQ(output.count_lines(ICON_ERROR), output.count_lines(""));
}

TEST_F(TrayTest, ExitEndsTheUiLoopWhileBackgroundWorkRuns) {
    static std::atomic<long> worker_rounds{0};
    std::thread([] {
        for (;;) {
            ++worker_rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }).detach();
    _window.close();
    ASSERT_TRUE(expect_one_docked_icon());

    QTimer::singleShot(0, [this] { menu_action(QStringLiteral("Exit"))->trigger(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });  // guard: the test fails
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_EQ(_tray.icon(), nullptr);
    EXPECT_FALSE(_window.isVisible());
    const long rounds = worker_rounds;
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker_rounds.load() > rounds; }, DESKTOP_WAIT_MS))
        << "the background thread was not left running";
}

struct ImageCase {
    const char* name;
    const char* file_content;  // nullptr: no file
    bool loads;
};

void PrintTo(const ImageCase& image_case, std::ostream* out) {
    *out << image_case.name;
}

class CreateImageTest : public testing::TestWithParam<ImageCase> {};

TEST_P(CreateImageTest, GivesRgbaOrRedWithOneLine) {
    TempHome home;
    MainWindow window;
    auto icon_path = copy_tray_image(home.path());
    if (!GetParam().loads)
        std::filesystem::remove(icon_path);
    if (GetParam().file_content)
        std::ofstream(icon_path) << GetParam().file_content;
    SystemTrayIcon tray(window, QStringLiteral("title"), icon_path);

    StdoutCapture output;
    const QImage image = tray._create_image();
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(image.size(), QSize(64, 64));
    if (GetParam().loads) {
        EXPECT_EQ(output.text(), "");
        EXPECT_NE(image.pixelColor(32, 32), QColor(255, 0, 0, 255));
    } else {
        EXPECT_EQ(output.count_lines(ICON_ERROR), 1);
        EXPECT_EQ(output.count_lines(""), 1);
        EXPECT_GT(output.text().size(), std::string(ICON_ERROR).size() + 1) << "no error text";
        for (const QPoint point : {QPoint(0, 0), QPoint(63, 63), QPoint(20, 45)})
            EXPECT_EQ(image.pixelColor(point), QColor(255, 0, 0, 255));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CreateImageTest,
                         testing::Values(ImageCase{"Png", nullptr, true},
                                         ImageCase{"Missing", nullptr, false},
                                         ImageCase{"NotAnImage", "not a png", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
