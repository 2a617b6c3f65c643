#pragma once
// The tray icon shown while the main window is hidden: its menu brings the window back (Open)
// or ends the program (Exit), and a refresher thread keeps it present once a second.
//
// Every operation but _create_image runs on the UI thread. The refresher makes the image on
// its own thread and hands it to the UI thread, which alone touches the icon.
#include <QImage>
#include <QString>
#include <atomic>
#include <filesystem>
#include <memory>

class MainWindow;
class QMenu;
class QObject;
class QSystemTrayIcon;

class SystemTrayIcon {
  public:
    // The icon image is read from config::paths().APP_TRAY_ICON.
    SystemTrayIcon(MainWindow& root, QString app_title);
    SystemTrayIcon(MainWindow& root, QString app_title, std::filesystem::path icon_path);
    ~SystemTrayIcon();
    SystemTrayIcon(const SystemTrayIcon&) = delete;
    SystemTrayIcon& operator=(const SystemTrayIcon&) = delete;

    // Shows the icon and starts its refresher, unless an icon is shown already.
    void show_tray_icon();
    // Removes the icon and ends its refresher; without an icon it does nothing more.
    void stop_tray();

    // The tray image as RGBA, read afresh from the icon file; on failure one "Icon load error:"
    // line and a 64x64 opaque red image. Safe on any thread.
    QImage _create_image() const;

    // Open and Exit of the menu (and a click on the icon, or another start of the program,
    // for Open): each posts its work to the UI loop with no delay.
    void _on_open();
    void _on_exit();

    // The icon while shown, else null; for tests and diagnostics.
    QSystemTrayIcon* icon() const { return _icon; }
    // Refresher threads still running in this process (each ends soon after its icon stops).
    static int live_refreshers() { return _live_refreshers.load(); }

  private:
    struct RefresherLink;

    void _show_window();
    void _exit_app();
    static void _animate_icon(std::shared_ptr<RefresherLink> link);

    MainWindow& _root;
    // Context of the calls posted to the UI loop: they are dropped if this object goes first.
    std::unique_ptr<QObject> _ui_context;
    QString _app_title;
    std::filesystem::path _icon_path;
    QSystemTrayIcon* _icon = nullptr;  // owned; released with deleteLater in stop_tray
    QMenu* _menu = nullptr;            // owned, released with the icon
    // Ties the running refresher to the icon it was started for; stop_tray cuts it.
    std::shared_ptr<RefresherLink> _refresher;

    static std::atomic<int> _live_refreshers;
};
