#include "platform/gnome/session_bus.h"

#include <cstring>

std::string describe_errno(int negative_errno) {
    return std::strerror(-negative_errno);
}

std::string SdBusError::describe(int result) const {
    if (sd_bus_error_is_set(&_error))
        return std::string(_error.name) + ": " + (_error.message ? _error.message : "");
    return describe_errno(result);
}

Result<SdBusPtr> open_session_bus() {
    sd_bus* bus = nullptr;
    if (const int result = sd_bus_open_user(&bus); result < 0)
        return Error{"cannot connect to the session bus: " + describe_errno(result)};
    return SdBusPtr(bus);
}

Result<SdBusMessagePtr> new_method_call(sd_bus* bus, const char* destination, const char* path,
                                        const char* interface, const char* member) {
    sd_bus_message* call = nullptr;
    if (const int result =
            sd_bus_message_new_method_call(bus, &call, destination, path, interface, member);
        result < 0)
        return Error{std::string("cannot build the call ") + member + ": " +
                     describe_errno(result)};
    return SdBusMessagePtr(call);
}

Result<SdBusMessagePtr> call_method(sd_bus* bus, sd_bus_message* call,
                                    std::chrono::milliseconds timeout) {
    SdBusError error;
    sd_bus_message* reply = nullptr;
    const auto usec = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    const int result = sd_bus_call(bus, call, usec, error.get(), &reply);
    if (result < 0)
        return Error{std::string(sd_bus_message_get_interface(call)) + "." +
                     sd_bus_message_get_member(call) + " failed: " + error.describe(result)};
    return SdBusMessagePtr(reply);
}

bool name_has_owner(sd_bus* bus, const char* name) {
    SdBusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", error.get(), &reply, "s",
                           name) < 0)
        return false;
    SdBusMessagePtr owned(reply);
    int has_owner = 0;
    return sd_bus_message_read(reply, "b", &has_owner) >= 0 && has_owner;
}
