#pragma once
// One running program per user (and per session, on Windows). A second start tells the running
// one to bring its window back and then ends, so a window hidden where the desktop has no tray
// stays reachable. The installer asks the running one to quit the same way.
// Needs the application object; everything here runs on the UI thread. One file per system
// (chosen by CMake): Linux meets in a socket in the user's runtime folder, Windows in a named
// pipe checked to be this user's (platform/windows/instance_pipe.h).
#include <QString>
#include <functional>
#include <memory>

class SingleInstance {
  public:
    // Where every start of this user's program meets: on Linux the socket's path in the user's
    // runtime folder, on Windows the base of the pipe's names.
    static QString default_server_name();

    explicit SingleInstance(QString server_name = default_server_name());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another instance runs and was told to show its window: this start then ends
    // with code 0 and touches nothing. It does not wait for an instance still in its start-up
    // check: that one shows its window once it exists and reads the request then. False when
    // none answers (also a stale name left by a killed process, or a name that another user's
    // program holds, which is said on the diagnostic output).
    bool activate_running_instance();

    enum class ListenResult {
        listening,         // later starts reach this instance
        another_instance,  // one started meanwhile and was told to show its window: end with 0
        failed,            // the name cannot be used (the program still works, unguarded)
    };
    // Answers later starts: on_activate runs on the UI thread (in the UI loop) for each, and
    // on_quit for a request to end (the installer's, before it replaces or removes the
    // program). A stale name left by a killed process is cleared first.
    ListenResult listen(std::function<void()> on_activate, std::function<void()> on_quit = {});

  private:
    struct Server;   // what listens, per system
    void _accept();  // Linux: reads the request of each connection

    QString _server_name;
    std::unique_ptr<Server> _server;
    std::function<void()> _on_activate;
    std::function<void()> _on_quit;
};
