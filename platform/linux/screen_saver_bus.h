#pragma once
// A desktop's screen saver service on the session bus: GetActive when it is chosen, then its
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

// Watches, on a connection and a thread of its own, the first of `services` (in their order)
// that has an owner and answers GetActive. A desktop starts its locker and this program in no
// set order, so the names are watched for as long as the program runs: a service that takes one
// of them later is watched from then on, and one earlier in the list takes over from the one
// watched. The service going away counts as unlocked (nothing is seen then, and nothing is
// guessed), and the next one in the list that runs is watched; a new owner of a name is asked
// afresh. While none is watched, `fallback` tells (unlocked without one).
// Without a session bus, `fallback` itself is returned (null when there is none).
std::unique_ptr<ScreenLock> make_screen_saver_bus_lock(
    std::span<const ScreenSaverService> services, std::unique_ptr<ScreenLock> fallback = nullptr);
