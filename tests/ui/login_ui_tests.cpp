// The login screen with the real main window, QtUiBridge and login controller, against a
// scripted HTTPS server.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include <fstream>

#include "login/login_ui.h"
#include "tests/ui/screen_test.h"

namespace {

constexpr const char* kRefusal = R"({"status": false, "message": "Wrong password"})";

class LoginScreenTest : public ScreenTest {
  protected:
    LoginUI* open_screen() {
        auto* screen = place_screen<LoginUI>(window, controller);
        window.show();
        return screen;
    }
    template <class T>
    T* child(LoginUI* screen, const char* name) {
        T* widget = screen->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Presses Login with the two texts and waits for the box that the login worker's outcome
    // shows.
    void login_and_expect_box(LoginUI* screen, const CaughtBox& expected,
                              const char* email = "ann@example.test", const char* password = "pw") {
        child<QLineEdit>(screen, "email_entry")->setText(QString::fromUtf8(email));
        child<QLineEdit>(screen, "password_entry")->setText(QString::fromUtf8(password));
        const size_t before = catcher.boxes.size();
        child<QPushButton>(screen, "login_button")->click();
        ASSERT_TRUE(wait_until([&] { return catcher.boxes.size() > before; }));
        EXPECT_EQ(catcher.boxes.back(), expected);
    }
    // A valid press after the cases under test: the one request that reaches the server must
    // be this one. Waits for its "Login Failed" box, so the login worker has finished.
    void login_and_expect_only_request(LoginUI* screen, const char* email, const char* password,
                                       const nlohmann::ordered_json& sent) {
        login_and_expect_box(screen, CaughtBox{"Login Failed", "Wrong password"}, email, password);
        const auto requests = server.requests_to("/api/login");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(nlohmann::ordered_json::parse(requests[0].body), sent);
    }
};

// How the header reads from top to bottom: the logo with its size, or a label's text and
// font ("default" when the label keeps the application's font).
std::vector<std::string> header_items(LoginUI* screen) {
    std::vector<std::string> items;
    QLayout* stack = screen->findChild<QWidget*>(QStringLiteral("header"))->layout();
    for (int i = 0; i < stack->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(stack->itemAt(i)->widget());
        if (label == nullptr)
            continue;  // spacing
        if (!label->pixmap().isNull()) {
            const QSize size = label->pixmap().size();
            items.push_back("logo " + std::to_string(size.width()) + "x" +
                            std::to_string(size.height()));
            continue;
        }
        const QFont font = label->font();
        const std::string face = label->testAttribute(Qt::WA_SetFont)
                                     ? font.family().toStdString() + " " +
                                           std::to_string(font.pointSize()) +
                                           (font.bold() ? " bold" : "")
                                     : "default";
        items.push_back(label->text().toStdString() + " | " + face);
    }
    return items;
}

TEST_F(LoginScreenTest, BlankFieldsAreRefusedAndTrimmedValuesAreSent) {
    server.on("/api/login", ScriptedReply::json(401, kRefusal));
    LoginUI* screen = open_screen();
    struct Blank {
        const char* email;
        const char* password;
    };
    const Blank cases[] = {{"  ", "secret"}, {"ann@example.test", " \t "}, {"", ""}};
    for (const Blank& blank : cases) {
        SCOPED_TRACE(std::string("email '") + blank.email + "' password '" + blank.password + "'");
        child<QLineEdit>(screen, "email_entry")->setText(blank.email);
        child<QLineEdit>(screen, "password_entry")->setText(blank.password);
        catcher.boxes.clear();
        child<QPushButton>(screen, "login_button")->click();
        EXPECT_EQ(catcher.boxes, (std::vector<CaughtBox>{{"Error", "Enter email and password"}}));
    }
    // Inner blanks stay; only the ends are trimmed, the password like the e-mail address.
    login_and_expect_only_request(screen, "  ann@example.test\t", "  pass word  ",
                                  {{"email", "ann@example.test"}, {"password", "pass word"}});
}

TEST_F(LoginScreenTest, TheServicesMessageShowsAsItReadsNotAsMarkup) {
    const std::string message = "<b>Wrong</b> password, <a href=\"https://example.test\">reset</a>";
    server.on("/api/login",
              ScriptedReply::json(
                  401, nlohmann::ordered_json{{"status", false}, {"message", message}}.dump()));
    login_and_expect_box(open_screen(), CaughtBox{"Login Failed", message});
}

TEST_F(LoginScreenTest, ReturnSendsNothingAndNoFieldHasTheFocusAtFirst) {
    server.on("/api/login", ScriptedReply::json(401, kRefusal));
    LoginUI* screen = open_screen();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* email = child<QLineEdit>(screen, "email_entry");
    auto* password = child<QLineEdit>(screen, "password_entry");
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == nullptr || focused == screen)
        << focused->metaObject()->className() << " " << focused->objectName().toStdString();

    email->setText("ann@example.test");
    password->setText("secret");
    for (QLineEdit* field : {email, password}) {
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
    }
    EXPECT_TRUE(catcher.boxes.empty());
    login_and_expect_only_request(screen, "ann@example.test", "secret",
                                  {{"email", "ann@example.test"}, {"password", "secret"}});
}

TEST_F(LoginScreenTest, ShowPasswordRevealsAndMasksAgainWithoutTouchingTheText) {
    LoginUI* screen = open_screen();
    auto* password = child<QLineEdit>(screen, "password_entry");
    auto* show = child<QCheckBox>(screen, "show_password");
    EXPECT_FALSE(show->isChecked());
    QTest::keyClicks(password, "s3cr t");
    EXPECT_EQ(password->displayText(), "******");

    show->click();
    EXPECT_EQ(password->displayText(), "s3cr t");
    show->click();
    EXPECT_EQ(password->displayText(), "******");
    EXPECT_EQ(password->text(), "s3cr t");
}

TEST_F(LoginScreenTest, LoginButtonColoursFollowThePointerAndThePress) {
    LoginUI* screen = open_screen();
    auto* button = child<QPushButton>(screen, "login_button");
    const auto colour = [button] {
        return button->grab().toImage().pixelColor(2, 2).name().toUpper().toStdString();
    };
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(button->autoDefault() || button->isDefault());
    EXPECT_EQ(colour(), "#2D8CFF");

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(colour(), "#1B6EDC");
    button->setDown(true);
    EXPECT_EQ(colour(), "#155BB5");
    button->setDown(false);
    EXPECT_EQ(colour(), "#1B6EDC");  // back to the background set last
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(colour(), "#2D8CFF");
}

struct LogoCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;  // nothing: no logo file
    std::vector<std::string> header;
    bool error_line;
};

void PrintTo(const LogoCase& logo, std::ostream* out) {
    *out << logo.name;
}

class LogoTest : public LoginScreenTest, public ::testing::WithParamInterface<LogoCase> {};

void write_png(const std::filesystem::path& path, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200, 180));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

const std::string kTitle = "Veltra Tracking System | Segoe UI 16 bold";
const std::string kSubtitle = "Please sign in to continue | Segoe UI 10";

TEST_P(LogoTest, HeaderShowsTheLogoOrWhyNot) {
    const LogoCase& logo = GetParam();
    const std::filesystem::path logo_path = test_config.resources / "logo.png";
    ASSERT_EQ(config::paths().LOGO_PATH, logo_path);
    if (logo.write)
        logo.write(logo_path);

    testing::internal::CaptureStdout();
    LoginUI* screen = open_screen();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(header_items(screen), logo.header);
    if (logo.error_line) {
        EXPECT_EQ(printed.rfind("Error loading logo: ", 0), 0u) << printed;
        EXPECT_GT(printed.size(), std::string("Error loading logo: \n").size()) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    } else {
        EXPECT_EQ(printed, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logos, LogoTest,
    ::testing::Values(LogoCase{"wide",
                               [](const auto& path) { write_png(path, 400, 40); },
                               {"logo 180x50", kTitle, kSubtitle},
                               false},
                      LogoCase{"tall",
                               [](const auto& path) { write_png(path, 20, 90); },
                               {"logo 180x50", kTitle, kSubtitle},
                               false},
                      LogoCase{"no_file", nullptr, {kTitle, kSubtitle}, false},
                      LogoCase{"not_an_image",
                               [](const auto& path) {
                                   std::ofstream(path) << "this is not a picture\n";
                               },
                               {"Veltra Tracking System | default", kTitle, kSubtitle},
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
