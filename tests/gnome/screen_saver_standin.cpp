// A desktop's screen saver service on the session bus for the end-to-end tests: owns NAME with
// GetActive and ActiveChanged at PATH, prints "ready", then locks at each "lock" line of its
// input and unlocks at each "unlock", printing the line back once the signal is out. Every
// GetActive call is printed as "GetActive from PID", so a test can tell who asked.
#include <iostream>
#include <mutex>
#include <string>

#include "tests/gnome/gnome_standins.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: screen_saver_standin NAME PATH\n";
        return 2;
    }
    std::mutex output;  // lines come from the input's thread and the service's
    auto say = [&output](const std::string& line) {
        std::lock_guard lock(output);
        std::cout << line << std::endl;
    };
    ScreenSaverStandIn saver(argv[1], argv[2], false, true, [&say](pid_t caller) {
        say("GetActive from " + std::to_string(caller));
    });
    say("ready");
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "lock" || line == "unlock") {
            saver.set_active(line == "lock");
            say(line);
        }
    }
    return 0;
}
