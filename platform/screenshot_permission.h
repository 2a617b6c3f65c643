#pragma once
// Desktops that let programs take screenshots only once their user has allowed it (GNOME's
// Wayland session) keep the user's answer.
enum class ScreenshotPermission { granted, refused, not_asked };
