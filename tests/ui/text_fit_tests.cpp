// Every text of the login screen and the dashboard fits in the 300 px window with the fonts
// this machine has: a stock Debian desktop, no private font configuration.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <nlohmann/json.hpp>

#include "login/login_ui.h"
#include "loops/session_loops.h"
#include "session/dashboard_ui.h"
#include "tests/support/fake_clock.h"
#include "tests/ui/screen_test.h"

namespace {

// Why a text does not fit in its widget or its widget does not fit in the window; empty when
// everything fits.
std::vector<std::string> texts_that_do_not_fit(QWidget& window) {
    std::vector<std::string> problems;
    const QRect window_area(QPoint(0, 0), window.size());
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        QString text;
        int needed = 0;
        int available = 0;
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap()) {
            // A wrapped text fits when its lines fit in the height it was given.
            text = label->text();
            needed = label->heightForWidth(label->width());
            available = label->height();
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull()) {
            text = label->text();
            needed = label->fontMetrics().horizontalAdvance(text);
            available = label->contentsRect().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            needed = button->sizeHint().width();
            available = button->width();
        } else {
            continue;
        }
        const QRect placed(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        const std::string name =
            "\"" + text.toStdString() + "\" in " + QFontInfo(widget->font()).family().toStdString();
        if (needed > available) {
            problems.push_back(name + " needs " + std::to_string(needed) + " px, has " +
                               std::to_string(available));
        }
        if (!window_area.contains(placed)) {
            problems.push_back(name + " reaches past the window: x " +
                               std::to_string(placed.left()) + " to " +
                               std::to_string(placed.right()));
        }
    }
    return problems;
}

class TextFitTest : public ScreenTest {
  protected:
    void show_and_lay_out() {
        window.show();
        QApplication::processEvents();
        ASSERT_EQ(window.size(), QSize(300, 500));
    }

    FakeClock clock;
    SessionLoops loops;
};

TEST_F(TextFitTest, LoginScreenWithItsLogo) {
    std::filesystem::copy_file(std::filesystem::path(TRACKER_SOURCE_DIR) / "resources" / "logo.png",
                               test_config.resources / "logo.png");
    place_screen<LoginUI>(window, controller);
    show_and_lay_out();
    EXPECT_EQ(texts_that_do_not_fit(window), std::vector<std::string>{});
}

// The longest line about the desktop: GNOME without the program's Shell extension.
TEST_F(TextFitTest, DashboardWithATaskNote) {
    const nlohmann::json employee = {
        {"id", 1},
        {"name", "Demo Employee"},
        {"email", "demo.employee@veltra.test"},
        {"company_id", 1},
        {"active_token", "token"},
        {"toddays_worked_time", "07:45:10"},
        {"toddays_active_time", "06:58:41"},
        {"toddays_inactive_time", "00:46:29"},
        {"task_note", "Review the weekly report and send it to the team lead"}};
    ASSERT_TRUE(controller.employee_local_save(employee).ok());
    place_screen<DashboardUI>(window, controller, loops, clock,
                              DesktopCoverage{DesktopKind::gnome, true, false, true});
    show_and_lay_out();
    EXPECT_EQ(texts_that_do_not_fit(window), std::vector<std::string>{});
    EXPECT_TRUE(catcher.boxes.empty());
}

}  // namespace
