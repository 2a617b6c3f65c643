#pragma once
// The program's end when the installer asks for it through the single-instance channel, before
// it replaces or removes the program. Unlike the tray's Exit, which leaves a running work
// session open, it closes the session as Stop does, lets the session's loops record what they
// must at their end and stores every queued record; then it ends the program as Exit does.
// Runs on the UI thread.
#include <functional>

class DbQueue;
class MainWindow;
class SessionLoops;

void quit_on_request(MainWindow& window, SessionLoops& loops, DbQueue& queue,
                     const std::function<void()>& exit_program);
