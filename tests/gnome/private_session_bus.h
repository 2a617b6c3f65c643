#pragma once
// A session bus of the test's own: a dbus-daemon on a socket in a temporary folder, with no
// services that the bus could start on demand, named in DBUS_SESSION_BUS_ADDRESS while it
// lives. What runs on it is what the test put there.
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return _address; }
    const std::filesystem::path& folder() const { return _folder.path(); }

  private:
    TempHome _folder;
    std::unique_ptr<ChildProcess> _daemon;
    std::string _address;
};
