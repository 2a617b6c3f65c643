#include "tests/gnome/gnome_standins.h"

#include <png.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* kIdleMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kIdleMonitorInterface = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPermissionStore = "org.freedesktop.impl.portal.PermissionStore";

// A file URI as GLib writes one: everything but unreserved characters and '/' escaped.
std::string file_uri(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace

MutterIdleMonitorStandIn::MutterIdleMonitorStandIn(uint64_t idle_ms_at_start)
    : _idle_ms(idle_ms_at_start) {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetIdletime", "", "t", get_idletime, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AddIdleWatch", "t", "u", add_idle_watch, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AddUserActiveWatch", "", "u", add_user_active_watch,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RemoveWatch", "u", "", remove_watch, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("WatchFired", "u", 0),
        SD_BUS_VTABLE_END};
    _service.add_object(kIdleMonitorPath, kIdleMonitorInterface, vtable, this);
    _service.own_name("org.gnome.Mutter.IdleMonitor");
}

int MutterIdleMonitorStandIn::get_idletime(sd_bus_message* call, void* self, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "t",
                                      static_cast<MutterIdleMonitorStandIn*>(self)->_idle_ms);
}

int MutterIdleMonitorStandIn::add_idle_watch(sd_bus_message* call, void* self_, sd_bus_error*) {
    auto* self = static_cast<MutterIdleMonitorStandIn*>(self_);
    uint64_t interval_ms = 0;
    if (int result = sd_bus_message_read(call, "t", &interval_ms); result < 0)
        return result;
    self->_watches.push_back({self->_next_id++, interval_ms});
    return sd_bus_reply_method_return(call, "u", self->_watches.back().id);
}

int MutterIdleMonitorStandIn::add_user_active_watch(sd_bus_message* call, void* self_,
                                                    sd_bus_error*) {
    auto* self = static_cast<MutterIdleMonitorStandIn*>(self_);
    ++self->_active_watch_requests;
    if (self->_input_before_next_active_watch) {
        self->_input_before_next_active_watch = false;
        self->_idle_ms = 0;
    }
    self->_watches.push_back({self->_next_id++, 0});
    return sd_bus_reply_method_return(call, "u", self->_watches.back().id);
}

int MutterIdleMonitorStandIn::remove_watch(sd_bus_message* call, void* self_, sd_bus_error*) {
    auto* self = static_cast<MutterIdleMonitorStandIn*>(self_);
    uint32_t id = 0;
    if (int result = sd_bus_message_read(call, "u", &id); result < 0)
        return result;
    std::erase_if(self->_watches, [id](const Watch& watch) { return watch.id == id; });
    return sd_bus_reply_method_return(call, "");
}

void MutterIdleMonitorStandIn::user_goes_idle(uint64_t idle_ms) {
    _service.run([&](sd_bus* bus) {
        _idle_ms = idle_ms;
        for (const Watch& watch : _watches) {
            if (watch.interval_ms > 0 && watch.interval_ms <= idle_ms)
                sd_bus_emit_signal(bus, kIdleMonitorPath, kIdleMonitorInterface, "WatchFired", "u",
                                   watch.id);
        }
    });
}

void MutterIdleMonitorStandIn::user_touches_input() {
    _service.run([&](sd_bus* bus) {
        _idle_ms = 0;
        for (const Watch& watch : _watches) {
            if (watch.interval_ms == 0)
                sd_bus_emit_signal(bus, kIdleMonitorPath, kIdleMonitorInterface, "WatchFired", "u",
                                   watch.id);
        }
        std::erase_if(_watches, [](const Watch& watch) { return watch.interval_ms == 0; });
    });
}

void MutterIdleMonitorStandIn::input_before_next_active_watch() {
    _service.run([&](sd_bus*) { _input_before_next_active_watch = true; });
}

size_t MutterIdleMonitorStandIn::_count(bool active) {
    size_t count = 0;
    _service.run([&](sd_bus*) {
        count = std::count_if(_watches.begin(), _watches.end(), [active](const Watch& watch) {
            return (watch.interval_ms == 0) == active;
        });
    });
    return count;
}

size_t MutterIdleMonitorStandIn::idle_watches() {
    return _count(false);
}

size_t MutterIdleMonitorStandIn::active_watches() {
    return _count(true);
}

bool MutterIdleMonitorStandIn::wait_for_active_watch_requests(size_t count,
                                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        size_t requests = 0;
        _service.run([&](sd_bus*) { requests = _active_watch_requests; });
        if (requests >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ScreenshotPortalStandIn::ScreenshotPortalStandIn(std::filesystem::path pictures,
                                                 PortalPicture picture, uint32_t response,
                                                 FileKind file)
    : _pictures(std::move(pictures)),
      _picture(std::move(picture)),
      _response(response),
      _file_kind(file) {
    static const sd_bus_vtable screenshot_vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Screenshot", "sa{sv}", "o", screenshot, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END};
    static const sd_bus_vtable store_vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Lookup", "ss", "a{sas}v", lookup, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    _service.add_object(kPortalPath, "org.freedesktop.portal.Screenshot", screenshot_vtable, this);
    _service.add_object("/org/freedesktop/impl/portal/PermissionStore", kPermissionStore,
                        store_vtable, this);
    _service.own_name("org.freedesktop.portal.Desktop");
    _service.own_name(kPermissionStore);
}

int ScreenshotPortalStandIn::version(sd_bus*, const char*, const char*, const char*,
                                     sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 2u);
}

std::filesystem::path ScreenshotPortalStandIn::_write_file() {
    const auto file =
        _pictures / ("Screenshot from 2026-12-16 #" + std::to_string(_requests.size()) + ".png");
    if (_file_kind == FileKind::not_png) {
        std::ofstream(file) << "not a picture";
        return file;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = _picture.width;
    image.height = _picture.height;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, file.c_str(), 0, _picture.rgba.data(), 0, nullptr))
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

int ScreenshotPortalStandIn::screenshot(sd_bus_message* call, void* self_, sd_bus_error*) {
    auto* self = static_cast<ScreenshotPortalStandIn*>(self_);
    Request request;
    const char* parent_window = nullptr;
    int result = sd_bus_message_read(call, "s", &parent_window);
    if (result < 0 || (result = sd_bus_message_enter_container(call, 'a', "{sv}")) < 0)
        return result;
    request.parent_window = parent_window;
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(call, "s", &key);
        const std::string name = key;
        if (name == "handle_token") {
            const char* token = nullptr;
            sd_bus_message_read(call, "v", "s", &token);
            request.handle_token = token;
        } else if (name == "interactive") {
            int interactive = 0;
            sd_bus_message_read(call, "v", "b", &interactive);
            request.interactive = interactive != 0;
        } else {
            sd_bus_message_skip(call, "v");
        }
        sd_bus_message_exit_container(call);
    }
    // The Request object's path: the caller's unique name and its token.
    request.request_path = std::string(kPortalPath) + "/request/" +
                           request_path_sender(sd_bus_message_get_sender(call)) + "/" +
                           request.handle_token;
    if ((result = sd_bus_reply_method_return(call, "o", request.request_path.c_str())) < 0)
        return result;
    sd_bus* bus = sd_bus_message_get_bus(call);
    if (self->_response == 0) {
        request.file = self->_write_file();
        result = sd_bus_emit_signal(bus, request.request_path.c_str(),
                                    "org.freedesktop.portal.Request", "Response", "ua{sv}", 0u, 1,
                                    "uri", "s", file_uri(request.file).c_str());
    } else {
        result =
            sd_bus_emit_signal(bus, request.request_path.c_str(), "org.freedesktop.portal.Request",
                               "Response", "ua{sv}", self->_response, 0);
    }
    self->_requests.push_back(request);
    return result;
}

int ScreenshotPortalStandIn::lookup(sd_bus_message* call, void* self_, sd_bus_error*) {
    auto* self = static_cast<ScreenshotPortalStandIn*>(self_);
    const char* table = nullptr;
    const char* id = nullptr;
    sd_bus_message_read(call, "ss", &table, &id);
    if (!self->_stored_answer || std::string(table) != "screenshot" ||
        std::string(id) != "screenshot")
        return sd_bus_reply_method_errorf(call, "org.freedesktop.portal.Error.NotFound",
                                          "No entry for %s", id);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    SdBusMessagePtr owned(reply);
    sd_bus_message_open_container(reply, 'a', "{sas}");
    sd_bus_message_open_container(reply, 'e', "sas");
    sd_bus_message_append(reply, "s", "");
    sd_bus_message_append(reply, "as", 1, self->_stored_answer->c_str());
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_append(reply, "v", "b", 1);
    return sd_bus_send(nullptr, reply, nullptr);
}

void ScreenshotPortalStandIn::store_permission(std::optional<std::string> answer) {
    _service.run([&](sd_bus*) { _stored_answer = std::move(answer); });
}

std::vector<ScreenshotPortalStandIn::Request> ScreenshotPortalStandIn::requests() {
    std::vector<Request> copy;
    _service.run([&](sd_bus*) { copy = _requests; });
    return copy;
}

ScreenSaverStandIn::ScreenSaverStandIn(std::string name, std::string path, bool active_at_start,
                                       bool offers_get_active, std::function<void(pid_t)> heard)
    : _name(std::move(name)),
      _path(std::move(path)),
      _active(active_at_start),
      _heard(std::move(heard)) {
    static const sd_bus_vtable with_get_active[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetActive", "", "b", get_active, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ActiveChanged", "b", 0), SD_BUS_VTABLE_END};
    static const sd_bus_vtable without_get_active[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_SIGNAL("ActiveChanged", "b", 0), SD_BUS_VTABLE_END};
    _service.add_object(_path.c_str(), _name.c_str(),
                        offers_get_active ? with_get_active : without_get_active, this);
    _service.own_name(_name.c_str(), true);
}

void ScreenSaverStandIn::set_active(bool active) {
    _service.run([&](sd_bus* bus) {
        _active = active;
        sd_bus_emit_signal(bus, _path.c_str(), _name.c_str(), "ActiveChanged", "b", int{active});
        // The bus daemon handles a connection's messages in order: its answer to this call
        // comes once the signal has gone to every listener's queue.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetId", &error, &reply, "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    });
}

int ScreenSaverStandIn::get_active(sd_bus_message* call, void* self, sd_bus_error*) {
    auto* saver = static_cast<ScreenSaverStandIn*>(self);
    if (saver->_heard) {
        sd_bus_creds* creds = nullptr;
        pid_t caller = 0;
        if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_PID, &creds) >= 0) {
            sd_bus_creds_get_pid(creds, &caller);
            sd_bus_creds_unref(creds);
        }
        saver->_heard(caller);
    }
    return sd_bus_reply_method_return(call, "b", int{saver->_active});
}
