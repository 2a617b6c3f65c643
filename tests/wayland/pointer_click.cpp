// Clicks the left button at a place of the output, through a virtual pointer of the wlroots
// compositor (what wtype is for the keyboard), for the tests that press a program's buttons.
//   pointer_click X Y WIDTH HEIGHT   (WIDTH and HEIGHT: the output's size)
#include <linux/input-event-codes.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/wayland/wayland_client.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pointer_click X Y WIDTH HEIGHT\n");
        return 2;
    }
    const auto number = [&](int index) { return static_cast<uint32_t>(std::atoi(argv[index])); };
    auto connection = WaylandConnection::open();
    if (!connection) {
        std::fprintf(stderr, "pointer_click: no Wayland compositor\n");
        return 1;
    }
    WaylandPtr<zwlr_virtual_pointer_manager_v1, zwlr_virtual_pointer_manager_v1_destroy> manager(
        static_cast<zwlr_virtual_pointer_manager_v1*>(
            connection->bind(zwlr_virtual_pointer_manager_v1_interface, 1)));
    if (!manager) {
        std::fprintf(stderr, "pointer_click: the compositor has no virtual pointers\n");
        return 1;
    }
    WaylandPtr<zwlr_virtual_pointer_v1, zwlr_virtual_pointer_v1_destroy> pointer(
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager.get(), nullptr));
    // A new pointer device is announced to the clients first; the click follows a moment later,
    // as with a real mouse that arrives and then clicks.
    uint32_t time = 0;
    zwlr_virtual_pointer_v1_motion_absolute(pointer.get(), time, number(1), number(2), number(3),
                                            number(4));
    zwlr_virtual_pointer_v1_frame(pointer.get());
    connection->roundtrip();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    zwlr_virtual_pointer_v1_button(pointer.get(), time += 10, BTN_LEFT,
                                   WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer.get());
    zwlr_virtual_pointer_v1_button(pointer.get(), time += 50, BTN_LEFT,
                                   WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer.get());
    return connection->roundtrip() ? 0 : 1;
}
