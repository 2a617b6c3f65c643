#include "platform/desktop_session.h"

#include <cstdlib>

namespace {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

}  // namespace

SessionEnvironment read_session_environment() {
    return {environment_value("WAYLAND_DISPLAY"), environment_value("XDG_SESSION_TYPE"),
            environment_value("XDG_CURRENT_DESKTOP")};
}

bool is_wayland_session(const SessionEnvironment& environment) {
    return (environment.wayland_display && !environment.wayland_display->empty()) ||
           environment.session_type == "wayland";
}

DesktopKind choose_desktop_kind(const SessionEnvironment& environment,
                                bool offers_wlroots_protocols) {
    if (!is_wayland_session(environment))
        return DesktopKind::x11;
    if (offers_wlroots_protocols)
        return DesktopKind::wlroots;
    // A colon-separated list such as "ubuntu:GNOME" or "GNOME-Classic:GNOME".
    if (environment.current_desktop &&
        environment.current_desktop->find("GNOME") != std::string::npos)
        return DesktopKind::gnome;
    return DesktopKind::other_wayland;
}

const char* desktop_kind_name(DesktopKind kind) {
    switch (kind) {
        case DesktopKind::x11:
            return "X11";
        case DesktopKind::wlroots:
            return "wlroots";
        case DesktopKind::gnome:
            return "GNOME";
        case DesktopKind::other_wayland:
            return "Wayland";
        case DesktopKind::windows:
            return "Windows";
    }
    return "unknown";
}
