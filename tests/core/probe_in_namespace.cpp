// Runs the connectivity probe inside a new network namespace that holds only loopback, so a
// name lookup cannot reach any resolver. Usage: probe_in_namespace URL
// Prints "true", "false" or "error KIND". Exit 77 when no namespace can be made: the probe is
// then not run at all.
#include <ifaddrs.h>
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "net/internet_check.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::perror("unshare");
        return 77;
    }
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return 4;
    bool only_loopback = true;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (std::strcmp(entry->ifa_name, "lo") != 0)
            only_loopback = false;
    }
    ::freeifaddrs(interfaces);
    if (!only_loopback)
        return 4;

    ServiceSettings settings;
    settings.probe_url = argv[1];
    const auto connected = is_connected(settings);
    if (!connected) {
        std::cout << "error " << http_error_kind_name(connected.error().kind) << '\n';
        return 0;
    }
    std::cout << (*connected ? "true" : "false") << '\n';
    return 0;
}
