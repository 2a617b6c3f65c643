// Reads the desktop through the GNOME backends, as the tracker would, and prints what it
// sees, one fact a line; the headless GNOME Shell test drives it.
//   gnome_desktop_probe window             the window in front: "window TITLE|PROCESS" or "window
//                                          none"
//   gnome_desktop_probe activity SECONDS [ENOUGH]
//                                          "listening" once it listens, then "reports N" after
//                                          SECONDS, or as soon as ENOUGH reports came
//   gnome_desktop_probe screenshot         "screenshot WIDTHxHEIGHT" or "screenshot error: ..."
//   gnome_desktop_probe permission         "permission granted|refused|not_asked"
//   gnome_desktop_probe ask                "asked" or "ask error: ..."
//   (request_screenshot_permission)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/gnome/gnome_desktop.h"

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "window") {
        auto window = make_gnome_foreground_window();
        if (!window) {
            std::printf("window unavailable\n");
            return 1;
        }
        const auto current = window->current();
        if (!current)
            std::printf("window none\n");
        else
            std::printf("window %s|%s\n", current->title.c_str(),
                        current->process_name.value_or("").c_str());
        return 0;
    }
    if (what == "activity" && argc > 2) {
        auto hooks = make_gnome_input_hooks();
        if (!hooks) {
            std::printf("activity unavailable\n");
            return 1;
        }
        static std::atomic<int> reports{0};
        if (auto started = hooks->start_mouse_listener([] { ++reports; }); !started) {
            std::printf("activity error: %s\n", started.error().message.c_str());
            return 1;
        }
        std::printf("listening\n");
        std::fflush(stdout);
        const int enough = argc > 3 ? std::stoi(argv[3]) : 0;
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[2]));
        while (std::chrono::steady_clock::now() < end && (enough == 0 || reports.load() < enough))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::printf("reports %d\n", reports.load());
        std::fflush(stdout);
        std::quick_exit(0);  // the listener's thread runs on
    }
    if (what == "screenshot") {
        auto grab = make_gnome_screen_grab();
        if (!grab) {
            std::printf("screenshot unavailable\n");
            return 1;
        }
        auto frame = grab->grab();
        if (!frame)
            std::printf("screenshot error: %s\n", frame.error().message.c_str());
        else
            std::printf("screenshot %dx%d\n", frame->width, frame->height);
        return frame ? 0 : 1;
    }
    if (what == "permission") {
        const auto permission = screenshot_permission();
        std::printf("permission %s\n", permission == ScreenshotPermission::granted   ? "granted"
                                       : permission == ScreenshotPermission::refused ? "refused"
                                                                                     : "not_asked");
        return 0;
    }
    if (what == "ask") {
        const auto asked = request_screenshot_permission();
        if (asked)
            std::printf("asked\n");
        else
            std::printf("ask error: %s\n", asked.error().message.c_str());
        return asked ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: %s window | activity SECONDS [ENOUGH] | screenshot | permission | ask\n",
                 argv[0]);
    return 2;
}
