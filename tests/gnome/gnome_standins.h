#pragma once
// Stand-ins for the desktop services of GNOME's session, with their real D-Bus names,
// paths and interfaces, driven by the test: Mutter's idle monitor, and the desktop portal's
// Screenshot with the portal's permission store.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/gnome/bus_service.h"

// org.gnome.Mutter.IdleMonitor at /org/gnome/Mutter/IdleMonitor/Core.
class MutterIdleMonitorStandIn {
  public:
    explicit MutterIdleMonitorStandIn(uint64_t idle_ms_at_start = 0);
    // The idle time reaches `idle_ms`: every idle watch of that interval or less fires.
    void user_goes_idle(uint64_t idle_ms = 10000);
    // Input: the idle time starts again at 0, and every user-active watch fires once and ends.
    void user_touches_input();
    // Input arrives just before the next AddUserActiveWatch, so no watch sees it.
    void input_before_next_active_watch();
    size_t idle_watches();
    size_t active_watches();
    // Until AddUserActiveWatch has been called `count` times in all: the program asks for one
    // once it takes the user for idle. False when it had not within `timeout`.
    bool wait_for_active_watch_requests(size_t count, std::chrono::milliseconds timeout);

  private:
    struct Watch {
        uint32_t id;
        uint64_t interval_ms;  // 0: a user-active watch
    };
    static int get_idletime(sd_bus_message* call, void* self, sd_bus_error*);
    static int add_idle_watch(sd_bus_message* call, void* self, sd_bus_error*);
    static int add_user_active_watch(sd_bus_message* call, void* self, sd_bus_error*);
    static int remove_watch(sd_bus_message* call, void* self, sd_bus_error*);
    size_t _count(bool active);

    uint64_t _idle_ms;
    bool _input_before_next_active_watch = false;
    size_t _active_watch_requests = 0;
    uint32_t _next_id = 1;
    std::vector<Watch> _watches;
    BusService _service;  // last: its thread stops before the state above goes
};

// The picture the portal "takes", as RGBA rows top to bottom.
struct PortalPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgba;
};

// org.freedesktop.portal.Desktop: Screenshot at /org/freedesktop/portal/desktop, answering
// each request with a Response on its Request object, as the portal does; and the permission
// store's Lookup (org.freedesktop.impl.portal.PermissionStore).
class ScreenshotPortalStandIn {
  public:
    enum class FileKind { png, not_png };
    struct Request {
        std::string parent_window;
        std::string handle_token;
        std::optional<bool> interactive;
        std::string request_path;
        std::filesystem::path file;  // what the portal wrote, if anything
    };

    ScreenshotPortalStandIn(std::filesystem::path pictures, PortalPicture picture,
                            uint32_t response = 0, FileKind file = FileKind::png);
    // The answer kept for unsandboxed programs, or none.
    void store_permission(std::optional<std::string> answer);
    std::vector<Request> requests();

  private:
    static int screenshot(sd_bus_message* call, void* self, sd_bus_error*);
    static int lookup(sd_bus_message* call, void* self, sd_bus_error*);
    static int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                       sd_bus_error*);
    std::filesystem::path _write_file();

    std::filesystem::path _pictures;
    PortalPicture _picture;
    uint32_t _response;
    FileKind _file_kind;
    std::optional<std::string> _stored_answer;
    std::vector<Request> _requests;
    BusService _service;  // last: its thread stops before the state above goes
};

// A desktop's screen saver service with its real name, path and interface (the name doubles as
// the interface: org.freedesktop.ScreenSaver, org.gnome.ScreenSaver, ...): GetActive, and
// ActiveChanged at every change. `offers_get_active` false stands for a service that owns the
// name without the method (GNOME's proxy of the freedesktop name). A name owned already is taken
// once its owner goes, as a successor does.
class ScreenSaverStandIn {
  public:
    // `heard`, if given, runs on the service's thread with the process id of every GetActive
    // caller, before the answer goes out, while the caller waits for it.
    ScreenSaverStandIn(std::string name, std::string path, bool active_at_start = false,
                       bool offers_get_active = true, std::function<void(pid_t caller)> heard = {});
    // Returns once the bus has passed the signal on: whatever is sent on the bus afterwards
    // reaches its listeners after it.
    void set_active(bool active);

  private:
    static int get_active(sd_bus_message* call, void* self, sd_bus_error*);

    std::string _name;
    std::string _path;
    bool _active;
    std::function<void(pid_t)> _heard;
    BusService _service;  // last: its thread stops before the state above goes
};
