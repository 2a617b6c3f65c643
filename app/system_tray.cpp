#include "app/system_tray.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QMetaObject>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "app/main_window.h"
#include "core/diagnostics.h"

namespace {

constexpr auto REFRESH_PERIOD = std::chrono::seconds(1);
constexpr int FALLBACK_SIZE = 64;

QImage make_tray_image(const std::filesystem::path& icon_path) {
    QImageReader reader(QString::fromStdU16String(icon_path.u16string()));
    const QImage image = reader.read();
    if (!image.isNull())
        return image.convertToFormat(QImage::Format_RGBA8888);
    // One diagnostic line per failure, even if the reader's text spans lines.
    QString error = reader.errorString();
    error.replace(QLatin1Char('\n'), QLatin1Char(' '));
    print_diagnostic("Icon load error:", error.toStdString());
    QImage red(FALLBACK_SIZE, FALLBACK_SIZE, QImage::Format_RGBA8888);
    red.fill(QColor(255, 0, 0, 255));
    return red;
}

}  // namespace

// What one refresher shares with the tray: the icon it was started for and whether that icon
// has been stopped. `stopped` is set under the mutex before the icon is released, and the
// refresher posts to the icon only under the same mutex while it is not stopped, so it never
// reaches a released icon.
struct SystemTrayIcon::RefresherLink {
    std::filesystem::path icon_path;
    QSystemTrayIcon* icon = nullptr;  // dereferenced only on the UI thread
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;

    bool is_stopped() {
        std::lock_guard lock(mutex);
        return stopped;
    }
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
    }
};

std::atomic<int> SystemTrayIcon::_live_refreshers{0};

SystemTrayIcon::SystemTrayIcon(MainWindow& root, QString app_title)
    : SystemTrayIcon(root, std::move(app_title), config::paths().APP_TRAY_ICON) {}

SystemTrayIcon::SystemTrayIcon(MainWindow& root, QString app_title, std::filesystem::path icon_path)
    : _root(root),
      _ui_context(std::make_unique<QObject>()),
      _app_title(std::move(app_title)),
      _icon_path(std::move(icon_path)) {}

SystemTrayIcon::~SystemTrayIcon() {
    stop_tray();
}

void SystemTrayIcon::show_tray_icon() {
    if (_icon)
        return;
    const QImage image = _create_image();

    auto menu = std::make_unique<QMenu>();
    QAction* open = menu->addAction(QStringLiteral("Open"));
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    menu->setDefaultAction(open);
    QAction* exit = menu->addAction(QStringLiteral("Exit"));
    // The receiver context ends these connections when this object goes.
    QObject::connect(open, &QAction::triggered, _ui_context.get(), [this] { _on_open(); });
    QObject::connect(exit, &QAction::triggered, _ui_context.get(), [this] { _on_exit(); });

    auto icon = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(image)));
    icon->setObjectName(QStringLiteral("morvane_tracker"));
    icon->setToolTip(_app_title);
    icon->setContextMenu(menu.get());
    // A click on the icon does what the default item does.
    QObject::connect(
        icon.get(), &QSystemTrayIcon::activated, _ui_context.get(),
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                _on_open();
        });
    icon->show();

    _menu = menu.release();
    _icon = icon.release();
    _refresher = std::make_shared<RefresherLink>();
    _refresher->icon_path = _icon_path;
    _refresher->icon = _icon;
    ++_live_refreshers;  // counted from here, so no gap before the thread runs
    std::thread(&SystemTrayIcon::_animate_icon, _refresher).detach();
}

void SystemTrayIcon::stop_tray() {
    if (_refresher) {
        _refresher->stop();
        _refresher.reset();
    }
    if (!_icon)
        return;
    try {
        _icon->hide();
    } catch (...) {
        // Cosmetic: the icon is released all the same.
    }
    // Released later, not here: this may run inside one of the icon's own signals.
    _icon->deleteLater();
    _menu->deleteLater();
    _icon = nullptr;
    _menu = nullptr;
}

QImage SystemTrayIcon::_create_image() const {
    return make_tray_image(_icon_path);
}

void SystemTrayIcon::_animate_icon(std::shared_ptr<RefresherLink> link) {
    for (;;) {
        QImage image = make_tray_image(link->icon_path);
        std::unique_lock lock(link->mutex);
        if (link->stopped)
            break;
        // The icon is the call's context: Qt drops the call if the icon is deleted first.
        QMetaObject::invokeMethod(
            link->icon,
            [link, image = std::move(image)] {
                if (link->is_stopped())
                    return;
                try {
                    link->icon->setIcon(QIcon(QPixmap::fromImage(image)));
                    link->icon->setVisible(true);
                } catch (...) {
                    // Cosmetic: the next pass tries again.
                }
            },
            Qt::QueuedConnection);
        if (link->changed.wait_for(lock, REFRESH_PERIOD, [&] { return link->stopped; }))
            break;
    }
    --_live_refreshers;
}

void SystemTrayIcon::_on_open() {
    QMetaObject::invokeMethod(
        _ui_context.get(), [this] { _show_window(); }, Qt::QueuedConnection);
}

void SystemTrayIcon::_on_exit() {
    QMetaObject::invokeMethod(
        _ui_context.get(), [this] { _exit_app(); }, Qt::QueuedConnection);
}

void SystemTrayIcon::_show_window() {
    try {
        _root.show();
        _root.setWindowState(_root.windowState() & ~Qt::WindowMinimized);
        _root.raise();
        _root.activateWindow();
    } catch (...) {
        // Cosmetic: the icon is stopped all the same.
    }
    stop_tray();
}

void SystemTrayIcon::_exit_app() {
    stop_tray();
    try {
        QCoreApplication::exit(0);
    } catch (...) {
        // Nothing left to do: the loop ends or the program goes on as it was.
    }
}
