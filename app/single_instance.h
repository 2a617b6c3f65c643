#pragma once
// One running program per user. A second start tells the running one to bring its window back
// and then ends, so a window hidden where the desktop has no tray stays reachable.
// Needs the application object; everything here runs on the UI thread.
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

class SingleInstance {
  public:
    // Where every start of this user's program meets: a socket in the user's runtime folder.
    static QString default_server_name();

    explicit SingleInstance(QString server_name = default_server_name());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another instance runs and was told to show its window: this start then ends
    // with code 0 and touches nothing. It does not wait for an instance still in its start-up
    // check: that one shows its window once it exists and reads the request then. False when
    // none answers (also a stale name left by a killed process).
    bool activate_running_instance();

    enum class ListenResult {
        listening,         // later starts reach this instance
        another_instance,  // one started meanwhile and was told to show its window: end with 0
        failed,            // the name cannot be used (the program still works, unguarded)
    };
    // Answers later starts: on_activate runs on the UI thread (in the UI loop) for each. A stale
    // name left by a killed process is cleared first.
    ListenResult listen(std::function<void()> on_activate);

  private:
    void _accept();

    QString _server_name;
    std::unique_ptr<QLocalServer> _server;
    std::function<void()> _on_activate;
};
