#include "login/login_ui.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/config.h"
#include "core/diagnostics.h"
#include "core/ui_bridge.h"
#include "login/lanczos.h"
#include "login/loginController.h"

namespace {

// Width and padding of the Login button, in characters and pixels.
constexpr int kLoginButtonChars = 12;
constexpr int kEntryChars = 30;
constexpr int kButtonPaddingPx = 4;

// A line edit whose preferred width is a number of average characters (QLineEdit prefers 17
// 'x'). Only the preferred width changes, so a narrow window can still shrink it, as a fixed
// width could not.
class CharsWideLineEdit final : public QLineEdit {
  public:
    explicit CharsWideLineEdit(int chars) : _chars(chars) {}
    QSize sizeHint() const override {
        QSize hint = QLineEdit::sizeHint();
        const QFontMetrics metrics(font());
        hint.rwidth() +=
            _chars * metrics.averageCharWidth() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
        return hint;
    }

  private:
    int _chars;
};

// The widget with empty space around it inside its cell, placed by `align` within the rest.
QVBoxLayout* padded(QWidget* widget, QMargins space, Qt::Alignment align) {
    auto* box = new QVBoxLayout;
    box->setContentsMargins(space);
    box->setSpacing(0);
    box->addWidget(widget, 0, align);
    return box;
}

QLabel* make_label(const QString& text, const QFont* font = nullptr) {
    auto* label = new QLabel(text);
    if (font != nullptr)
        label->setFont(*font);
    return label;
}

QString button_style(const char* background, const char* foreground, const char* pressed_bg,
                     const char* pressed_fg) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: none; padding: %5px; }"
               "QPushButton:pressed { background-color: %3; color: %4; }")
        .arg(QLatin1String(background), QLatin1String(foreground), QLatin1String(pressed_bg),
             QLatin1String(pressed_fg))
        .arg(kButtonPaddingPx);
}

}  // namespace

namespace {

QFont sans_font(const QStringList& families, int points, bool bold, bool italic) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);  // the last resort: the desktop's sans-serif
    font.setPointSize(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

}  // namespace

QFont segoe_ui_font(int points, bool bold, bool italic) {
    return sans_font(
        {QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")},
        points, bold, italic);
}

QFont arial_font(int points) {
    return sans_font({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, points, false,
                     false);
}

int width_of_chars(const QFont& font, int chars) {
    return chars * QFontMetrics(font).averageCharWidth();
}

QFrame* make_separator() {
    auto* bar = new QFrame;
    bar->setFrameShape(QFrame::NoFrame);
    bar->setFixedHeight(1);
    bar->setStyleSheet(QStringLiteral("background-color: #CCCCCC; border: none;"));
    return bar;
}

QWidget* make_company_footer() {
    auto* footer = new QWidget;
    auto* lines = new QVBoxLayout(footer);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    const QFont name_font = segoe_ui_font(11, /*bold=*/true);
    const QFont small_font = segoe_ui_font(7, /*bold=*/false, /*italic=*/true);
    lines->addWidget(make_label(config::FOOTER_COMPANY_NAME, &name_font), 0, Qt::AlignHCenter);
    lines->addWidget(make_label(config::FOOTER_COMPANY_CREDENTIALS, &small_font), 0,
                     Qt::AlignHCenter);
    return footer;
}

LoginUI::LoginUI(LoginController& controller) : _controller(controller) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 40, 30, 40);
    outer->setSpacing(0);

    outer->addWidget(_build_header(), 0, Qt::AlignHCenter);
    outer->addSpacing(20);
    outer->addWidget(make_separator());
    outer->addSpacing(5);
    auto* form_row = new QHBoxLayout;
    form_row->setContentsMargins(1, 5, 1, 5);
    form_row->addWidget(_build_form(), 0, Qt::AlignHCenter);
    outer->addLayout(form_row);
    // The free height lies between the form and the footer.
    outer->addStretch(1);
    outer->addSpacing(30);
    outer->addWidget(make_company_footer(), 0, Qt::AlignHCenter);

    // No field takes the keyboard focus when the screen opens: the frame holds it instead
    // (Qt would otherwise give it to the first field when the window becomes active). A click
    // or Tab still reaches the fields. The window gives the frame its focus once it is placed
    // there, whose focus it is.
    setFocusPolicy(Qt::ClickFocus);
}

QWidget* LoginUI::_build_header() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    const std::filesystem::path logo_path = config::paths().LOGO_PATH;
    std::error_code ignored;
    if (std::filesystem::exists(logo_path, ignored)) {
        QString error;
        QImageReader reader(QString::fromStdWString(logo_path.wstring()));
        const QImage image = reader.read();
        if (image.isNull()) {
            error = reader.errorString();
        } else if (Result<QImage> scaled =
                       lanczos_resize(image, QSize(config::LOGO_WIDTH, config::LOGO_HEIGHT));
                   !scaled) {
            error = QString::fromStdString(scaled.error().message);
        } else {
            _logo_image = std::move(*scaled);
        }
        const QPixmap pixmap = error.isEmpty() ? QPixmap::fromImage(_logo_image) : QPixmap();
        if (error.isEmpty() && pixmap.isNull())
            error = QStringLiteral("cannot show the image");

        if (error.isEmpty()) {
            auto* logo = new QLabel;
            logo->setObjectName(QStringLiteral("logo"));
            logo->setPixmap(pixmap);
            stack->addWidget(logo, 0, Qt::AlignHCenter);
            stack->addSpacing(10);
        } else {
            _logo_image = QImage();
            print_diagnostic("Error loading logo:", error.toStdString());
            stack->addWidget(make_label(config::LOGIN_PAGE_TITLE), 0, Qt::AlignHCenter);
        }
    }

    const QFont title_font = segoe_ui_font(16, /*bold=*/true);
    const QFont subtitle_font = segoe_ui_font(10);
    stack->addSpacing(10);
    stack->addWidget(make_label(config::LOGIN_PAGE_TITLE, &title_font), 0, Qt::AlignHCenter);
    stack->addSpacing(2);
    stack->addWidget(make_label(config::LOGIN_PAGE_SUBTITLE, &subtitle_font), 0, Qt::AlignHCenter);
    stack->addSpacing(10);
    return header;
}

QWidget* LoginUI::_build_form() {
    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);

    _email_entry = new CharsWideLineEdit(kEntryChars);
    _email_entry->setObjectName(QStringLiteral("email_entry"));
    _password_entry = new CharsWideLineEdit(kEntryChars);
    _password_entry->setObjectName(QStringLiteral("password_entry"));
    _password_entry->setEchoMode(QLineEdit::Password);
    // Qt's mask character is a style hint (a bullet in most styles); the screen shows "*".
    _password_entry->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    _show_password = new QCheckBox(QStringLiteral("Show password"));
    _show_password->setObjectName(QStringLiteral("show_password"));
    _show_password->setChecked(false);
    connect(_show_password, &QCheckBox::toggled, this, [this] { toggle_password_visibility(); });

    _login_button = new QPushButton(QStringLiteral("Login"));
    _login_button->setObjectName(QStringLiteral("login_button"));
    _login_button->setFlat(true);
    // Return in a field must not press it.
    _login_button->setAutoDefault(false);
    _login_button->setDefault(false);
    _login_button->setCursor(Qt::PointingHandCursor);
    _login_button->setFixedWidth(width_of_chars(_login_button->font(), kLoginButtonChars) +
                                 2 * kButtonPaddingPx);
    _set_login_background(config::BTN_BG_NORMAL);
    _login_button->installEventFilter(this);
    connect(_login_button, &QPushButton::clicked, this, [this] { login(); });

    grid->addLayout(padded(make_label(QStringLiteral("Email:")), {0, 5, 10, 5}, Qt::AlignRight), 0,
                    0);
    grid->addLayout(padded(_email_entry, {0, 5, 0, 5}, Qt::AlignLeft), 0, 1);
    grid->addLayout(padded(make_label(QStringLiteral("Password:")), {0, 5, 9, 5}, Qt::AlignHCenter),
                    1, 0);
    grid->addLayout(padded(_password_entry, {0, 5, 0, 5}, Qt::AlignLeft), 1, 1);
    grid->addLayout(padded(_show_password, {0, 0, 0, 10}, Qt::AlignLeft), 2, 1);
    grid->addLayout(padded(_login_button, {0, 3, 0, 0}, Qt::AlignRight), 3, 1);
    return form;
}

void LoginUI::_set_login_background(const char* colour) {
    _login_button->setStyleSheet(
        button_style(colour, config::BTN_FG, config::BTN_ACTIVE_BG, config::BTN_ACTIVE_FG));
}

bool LoginUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _login_button) {
        if (event->type() == QEvent::Enter) {
            _set_login_background(config::BTN_BG_HOVER);  // on_enter
        } else if (event->type() == QEvent::Leave) {
            _set_login_background(config::BTN_BG_NORMAL);  // on_leave
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LoginUI::toggle_password_visibility() {
    _password_entry->setEchoMode(_show_password->isChecked() ? QLineEdit::Normal
                                                             : QLineEdit::Password);
}

void LoginUI::login() {
    const std::string email = _email_entry->text().trimmed().toStdString();
    const std::string password = _password_entry->text().trimmed().toStdString();
    if (email.empty() || password.empty()) {
        _controller.ui().show_error("Error", "Enter email and password");
        return;
    }
    _controller.api_login(email, password);
}
