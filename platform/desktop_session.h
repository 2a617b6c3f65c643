#pragma once
// Which desktop the program runs on, chosen once at start. In a Wayland session the X11 routes
// see only the XWayland clients, so they are never used there for desktop-wide facts (the window
// in front, input anywhere, the whole screen); a real X11 session keeps them.
#include <optional>
#include <string>

enum class DesktopKind {
    x11,            // an X11 session (Linux)
    wlroots,        // a compositor offering the wlroots protocols (sway, ...)
    gnome,          // GNOME's Wayland session
    other_wayland,  // any other Wayland session (KDE Plasma, weston, ...)
    windows,        // the Win32 desktop
};

// The variables that tell the session apart; absent when unset.
struct SessionEnvironment {
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
    std::optional<std::string> session_type;     // XDG_SESSION_TYPE
    std::optional<std::string> current_desktop;  // XDG_CURRENT_DESKTOP, e.g. "ubuntu:GNOME"
};

SessionEnvironment read_session_environment();

// WAYLAND_DISPLAY set (and not empty), or XDG_SESSION_TYPE "wayland".
bool is_wayland_session(const SessionEnvironment& environment);

// The session's kind. `offers_wlroots_protocols`: whether the compositor offered the wlroots
// window or screen protocols, which only the Wayland backends can find out.
DesktopKind choose_desktop_kind(const SessionEnvironment& environment,
                                bool offers_wlroots_protocols);

const char* desktop_kind_name(DesktopKind kind);
