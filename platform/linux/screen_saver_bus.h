#pragma once
// A desktop's screen saver service on the session bus: GetActive at start, then its
// ActiveChanged signal. Desktops name the service differently but give it the same two
// members; GNOME, KDE, Xfce, Cinnamon and MATE lock the session while it is active.
#include <memory>
#include <span>

#include "platform/screen_lock.h"

struct ScreenSaverService {
    const char* name;  // the bus name, also the interface's name
    const char* path;
};

// The freedesktop name first (KDE, Xfce), then the desktops' own names (GNOME, Cinnamon, MATE,
// Xfce), as an X11 session or KDE's Wayland session may offer them.
inline constexpr ScreenSaverService DESKTOP_SCREEN_SAVER_SERVICES[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver"},
    {"org.mate.ScreenSaver", "/org/mate/ScreenSaver"},
    {"org.xfce.ScreenSaver", "/org/xfce/ScreenSaver"},
};
// GNOME Shell's own, on its Wayland session.
inline constexpr ScreenSaverService GNOME_SCREEN_SAVER_SERVICES[] = {
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

// Watches the first of `services` that runs now and answers GetActive, on a connection and a
// thread of its own. Null when none does (no session bus, no screen saver service). The
// service going away counts as unlocked (nothing is seen then, and nothing is guessed); a new
// owner of its name is asked again.
std::unique_ptr<ScreenLock> make_screen_saver_bus_lock(
    std::span<const ScreenSaverService> services);
