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
    // Screens put their outer frame here; it fills the window.
    void set_content(QWidget* frame);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<void()> _close_handler;
};

// The window's icon from a PNG file; throws std::runtime_error naming the file when it is
// missing or cannot be decoded.
void load_window_icon(MainWindow& window, const QString& icon_path);
