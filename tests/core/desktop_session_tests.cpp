// The session's choice: which desktop the environment and the compositor describe.
#include <gtest/gtest.h>

#include "platform/desktop_session.h"

namespace {

struct ChoiceCase {
    const char* name;
    SessionEnvironment environment;
    bool offers_wlroots_protocols;
    DesktopKind expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string no_value = "<unset>";

class DesktopChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(DesktopChoice, MatchesTheSession) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(choose_desktop_kind(c.environment, c.offers_wlroots_protocols), c.expected)
        << "WAYLAND_DISPLAY=" << c.environment.wayland_display.value_or(no_value)
        << " XDG_SESSION_TYPE=" << c.environment.session_type.value_or(no_value)
        << " XDG_CURRENT_DESKTOP=" << c.environment.current_desktop.value_or(no_value);
}

using std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopChoice,
    testing::Values(
        ChoiceCase{"nothing_set", {nullopt, nullopt, nullopt}, false, DesktopKind::x11},
        ChoiceCase{"x11_session", {nullopt, "x11", "XFCE"}, false, DesktopKind::x11},
        // Only a Wayland session may be wlroots: an X11 session never asks the compositor.
        ChoiceCase{
            "x11_session_ignores_protocols", {nullopt, "x11", nullopt}, true, DesktopKind::x11},
        ChoiceCase{"empty_wayland_display", {"", "tty", nullopt}, false, DesktopKind::x11},
        ChoiceCase{"gnome_on_x11", {nullopt, "x11", "GNOME"}, false, DesktopKind::x11},
        ChoiceCase{"sway", {"wayland-1", "wayland", "sway"}, true, DesktopKind::wlroots},
        ChoiceCase{
            "sway_started_from_a_tty", {"wayland-1", "tty", nullopt}, true, DesktopKind::wlroots},
        ChoiceCase{
            "session_type_alone", {nullopt, "wayland", nullopt}, false, DesktopKind::other_wayland},
        ChoiceCase{"gnome", {"wayland-0", "wayland", "GNOME"}, false, DesktopKind::gnome},
        ChoiceCase{
            "ubuntu_gnome", {"wayland-0", "wayland", "ubuntu:GNOME"}, false, DesktopKind::gnome},
        ChoiceCase{"gnome_classic",
                   {"wayland-0", "wayland", "GNOME-Classic:GNOME"},
                   false,
                   DesktopKind::gnome},
        ChoiceCase{
            "kde_plasma", {"wayland-0", "wayland", "KDE"}, false, DesktopKind::other_wayland},
        ChoiceCase{"weston", {"wayland-0", nullopt, nullopt}, false, DesktopKind::other_wayland},
        // What the compositor offers outranks the variable: it is what the backends found.
        ChoiceCase{"wlroots_protocols_with_gnome_variable",
                   {"wayland-1", "wayland", "GNOME"},
                   true,
                   DesktopKind::wlroots}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
