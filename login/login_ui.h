#pragma once
// The login screen: logo or title, the e-mail and password fields, Login, and the footer.
// It hands the trimmed e-mail address and password to the login controller; what follows
// (an error box or the dashboard) is the controller's work.
#include <QFont>
#include <QImage>
#include <QWidget>

class LoginController;
class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;

// The screen's outer frame (main_frame). Whoever owns the window puts it there (MainWindow's
// set_content); no field takes the keyboard focus when it opens, the frame holds it instead.
class LoginUI : public QWidget {
    Q_OBJECT
  public:
    // Builds the whole screen.
    explicit LoginUI(LoginController& controller);

    // The Login button: trims both fields; an "Error" box when either is empty, otherwise the
    // login request.
    void login();
    // The "Show password" check box: shows the characters or "*" for each; the text stays.
    void toggle_password_visibility();

  protected:
    // on_enter / on_leave of the Login button: the hover background.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* _build_header();
    QWidget* _build_form();
    void _set_login_background(const char* colour);

    LoginController& _controller;
    QImage _logo_image;  // the scaled logo; null when there is none
    QLineEdit* _email_entry = nullptr;
    QLineEdit* _password_entry = nullptr;
    QCheckBox* _show_password = nullptr;  // its state is show_password_var
    QPushButton* _login_button = nullptr;
};

// Pieces that the dashboard shares with this screen.
// The screens' fonts. "Segoe UI" is a Windows font; where it is missing the screens take
// Liberation Sans or Arial (of Arial's widths, close to Segoe UI's) and then the desktop's
// sans-serif, never the much wider face a system substitutes for an unknown family (DejaVu Sans
// on Linux), in which the texts would not fit in the 300 px window.
QFont segoe_ui_font(int points, bool bold = false, bool italic = false);
// "Arial", with its metric twin Liberation Sans where Arial is missing.
QFont arial_font(int points);
// The pixel width of `chars` average characters of the font.
int width_of_chars(const QFont& font, int chars);
// A 1 px bar in #CCCCCC without border.
QFrame* make_separator();
// The two centred company lines, without outer margins.
QWidget* make_company_footer();
