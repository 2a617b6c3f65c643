// A desktop's screen saver service on the session bus for the end-to-end tests: owns NAME with
// GetActive and ActiveChanged at PATH, prints "ready", then locks at each "lock" line of its
// input and unlocks at each "unlock", printing the line back once the signal is out.
#include <iostream>
#include <string>

#include "tests/gnome/gnome_standins.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: screen_saver_standin NAME PATH\n";
        return 2;
    }
    ScreenSaverStandIn saver(argv[1], argv[2]);
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "lock" || line == "unlock") {
            saver.set_active(line == "lock");
            std::cout << line << std::endl;
        }
    }
    return 0;
}
