#include "tests/gnome/private_session_bus.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

PrivateSessionBus::PrivateSessionBus() {
    const auto config = _folder.path() / "session.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
        << _folder.path().string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    _daemon = std::make_unique<ChildProcess>(std::vector<std::string>{
        DBUS_DAEMON, "--nofork", "--print-address", "--config-file=" + config.string()});
    auto address = _daemon->read_line(std::chrono::seconds(10));
    if (!address || address->empty())
        throw std::runtime_error("dbus-daemon did not start");
    _address = *address;
    setenv("DBUS_SESSION_BUS_ADDRESS", _address.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
