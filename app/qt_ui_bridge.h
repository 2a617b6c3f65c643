#pragma once
// The post-to-UI helper and the rest of UiBridge for Qt: closures posted from any thread run
// on the UI thread; boxes and screen switches happen there.
#include <QObject>
#include <functional>

#include "core/ui_bridge.h"

class QWidget;

class QtUiBridge final : public QObject, public UiBridge {
    Q_OBJECT
  public:
    // parent_window: the owner of the modal boxes (the main window).
    explicit QtUiBridge(QWidget* parent_window);

    void post(std::function<void()> task, int delay_ms) override;
    void show_error(const std::string& title, const std::string& text) override;
    void show_info(const std::string& title, const std::string& text) override;
    void show_dashboard() override;
    void show_login() override;

    // The composition root says how the screens are built.
    void set_screen_builders(std::function<void()> dashboard, std::function<void()> login);

  private:
    QWidget* _parent_window;
    std::function<void()> _build_dashboard;
    std::function<void()> _build_login;
};
