#include "app/qt_ui_bridge.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

QtUiBridge::QtUiBridge(QWidget* parent_window) : _parent_window(parent_window) {}

void QtUiBridge::post(std::function<void()> task, int delay_ms) {
    // Hop to this object's (the UI) thread first; the timer must be started there.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task), delay_ms]() mutable {
            if (delay_ms <= 0) {
                task();
            } else {
                QTimer::singleShot(delay_ms, this, std::move(task));
            }
        },
        Qt::QueuedConnection);
}

namespace {

// The texts come from the service (its messages) and from errors: they are shown as they
// read, never taken as markup that could hide words or make a link clickable.
void show_box(QWidget* parent, QMessageBox::Icon icon, const std::string& title,
              const std::string& text) {
    QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void QtUiBridge::show_error(const std::string& title, const std::string& text) {
    show_box(_parent_window, QMessageBox::Critical, title, text);
}

void QtUiBridge::show_info(const std::string& title, const std::string& text) {
    show_box(_parent_window, QMessageBox::Information, title, text);
}

void QtUiBridge::show_dashboard() {
    if (_build_dashboard)
        _build_dashboard();
}

void QtUiBridge::show_login() {
    if (_build_login)
        _build_login();
}

void QtUiBridge::set_screen_builders(std::function<void()> dashboard, std::function<void()> login) {
    _build_dashboard = std::move(dashboard);
    _build_login = std::move(login);
}
