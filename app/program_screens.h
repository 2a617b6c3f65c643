#pragma once
// How the program switches between its two screens: each replaces the window's content, and
// the dashboard also removes a hide-to-tray notice still on screen (a login may finish while
// the window is hidden).
#include "session/desktop_coverage.h"

class Clock;
class LoginController;
class MainWindow;
class QtUiBridge;
class SessionLoops;

// Everything given must live as long as the bridge can show a screen.
// `coverage`: what can be tracked on this desktop, which the dashboard names.
void set_program_screens(QtUiBridge& ui, MainWindow& window, LoginController& controller,
                         SessionLoops& loops, Clock& clock, DesktopCoverage coverage = {});
