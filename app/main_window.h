#pragma once
// The one main window: fixed size, title and icon; its content is the login screen or the
// dashboard. The close request goes to a handler instead of closing the window.
#include <QWidget>
#include <functional>

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    MainWindow();

    void set_close_handler(std::function<void()> handler) { _close_handler = std::move(handler); }
    // Destroys every widget placed in the window, and a hide-to-tray notice still on screen,
    // so a new screen can take its place.
    void clear_content();
    // A screen's outer frame, which fills the window. A frame that takes the focus (its policy is
    // not Qt::NoFocus) holds the window's focus when it opens, so that no field of it does.
    void set_content(QWidget* frame);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<void()> _close_handler;
};

// The window's icon from a PNG file; throws std::runtime_error naming the file when it is
// missing or cannot be decoded.
void load_window_icon(MainWindow& window, const QString& icon_path);
