#pragma once
// The user's session bus through sd-bus, with an RAII owner for every handle. An sd-bus
// connection is not thread-safe: each owner keeps its connection to one thread at a time.
#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"

struct SdBusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using SdBusPtr = std::unique_ptr<sd_bus, SdBusCloser>;

struct SdBusMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using SdBusMessagePtr = std::unique_ptr<sd_bus_message, SdBusMessageUnref>;

struct SdBusSlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using SdBusSlotPtr = std::unique_ptr<sd_bus_slot, SdBusSlotUnref>;

// An sd_bus_error that frees itself.
class SdBusError {
  public:
    SdBusError() = default;
    ~SdBusError() { sd_bus_error_free(&_error); }
    SdBusError(const SdBusError&) = delete;
    SdBusError& operator=(const SdBusError&) = delete;
    sd_bus_error* get() { return &_error; }
    // The remote error's name and message, or the local errno's text.
    std::string describe(int result) const;

  private:
    sd_bus_error _error = SD_BUS_ERROR_NULL;
};

// A new connection of the caller's own to the session bus (DBUS_SESSION_BUS_ADDRESS).
Result<SdBusPtr> open_session_bus();

// A method call whose answer must come within `timeout`; the error names the call.
Result<SdBusMessagePtr> call_method(sd_bus* bus, sd_bus_message* call,
                                    std::chrono::milliseconds timeout);
Result<SdBusMessagePtr> new_method_call(sd_bus* bus, const char* destination, const char* path,
                                        const char* interface, const char* member);

// Whether a name has an owner now (services that the bus would start on demand have none).
bool name_has_owner(sd_bus* bus, const char* name);

// The errno's text, for an sd-bus call that failed locally.
std::string describe_errno(int negative_errno);
