#pragma once
// Who may reach the pipe that keeps one program per user: the user alone. One file per system
// (chosen by CMake), since each system guards its local sockets its own way.
class QLocalServer;

// Called before the server listens.
void restrict_to_this_user(QLocalServer& server);
