// A native Wayland window for the tests: xdg-shell, a known title and app_id, and one solid
// colour over whatever size the compositor gives it.
//   solid_window TITLE APP_ID RRGGBB
// Prints "shown" once the compositor has the first coloured frame, then runs until killed or
// closed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/wayland/shared_memory.h"
#include "platform/wayland/wayland_client.h"
#include "xdg-shell-client-protocol.h"

namespace {

struct Window {
    WaylandConnection* connection = nullptr;
    wl_shm* shm = nullptr;
    wl_surface* surface = nullptr;
    uint32_t colour = 0;  // XRGB8888
    int width = 640;      // until the compositor says otherwise
    int height = 480;
    bool shown = false;
    bool closed = false;
    std::unique_ptr<SharedMemory> memory;
    WaylandPtr<wl_buffer, wl_buffer_destroy> buffer;

    void draw() {
        const size_t stride = static_cast<size_t>(width) * 4;
        auto next = std::make_unique<SharedMemory>(stride * height);
        if (!next->ok()) {
            std::perror("solid_window: shared memory");
            std::exit(1);
        }
        auto* pixels = reinterpret_cast<uint32_t*>(next->data());
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
            pixels[i] = colour;
        WaylandPtr<wl_shm_pool, wl_shm_pool_destroy> pool(
            wl_shm_create_pool(shm, next->fd(), static_cast<int32_t>(next->size())));
        buffer.reset(wl_shm_pool_create_buffer(
            pool.get(), 0, width, height, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888));
        memory = std::move(next);
        wl_surface_attach(surface, buffer.get(), 0, 0);
        wl_surface_damage(surface, 0, 0, width, height);
        wl_surface_commit(surface);
    }
};

void on_ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wm_base_listener{on_ping};

void on_surface_configure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* window = static_cast<Window*>(data);
    xdg_surface_ack_configure(surface, serial);
    window->draw();
    if (!window->shown) {
        window->shown = true;
        // Once the compositor has handled the commit, the window is on the screen.
        window->connection->roundtrip();
        std::puts("shown");
        std::fflush(stdout);
    }
}
const xdg_surface_listener surface_listener{on_surface_configure};

void on_toplevel_configure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto* window = static_cast<Window*>(data);
    if (width > 0 && height > 0) {
        window->width = width;
        window->height = height;
    }
}
void on_toplevel_close(void* data, xdg_toplevel*) {
    static_cast<Window*>(data)->closed = true;
}
const xdg_toplevel_listener toplevel_listener{on_toplevel_configure, on_toplevel_close};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: solid_window TITLE APP_ID RRGGBB\n");
        return 2;
    }
    auto connection = WaylandConnection::open();
    if (!connection) {
        std::fprintf(stderr, "solid_window: no Wayland compositor\n");
        return 1;
    }
    WaylandPtr<wl_compositor, wl_compositor_destroy> compositor(
        static_cast<wl_compositor*>(connection->bind(wl_compositor_interface, 4)));
    WaylandPtr<wl_shm, wl_shm_destroy> shm(
        static_cast<wl_shm*>(connection->bind(wl_shm_interface, 1)));
    WaylandPtr<xdg_wm_base, xdg_wm_base_destroy> wm_base(
        static_cast<xdg_wm_base*>(connection->bind(xdg_wm_base_interface, 1)));
    if (!compositor || !shm || !wm_base) {
        std::fprintf(stderr, "solid_window: the compositor lacks wl_shm or xdg-shell\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base.get(), &wm_base_listener, nullptr);

    Window window;
    window.connection = connection.get();
    window.shm = shm.get();
    window.colour = 0xFF000000u | static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
    WaylandPtr<wl_surface, wl_surface_destroy> surface(
        wl_compositor_create_surface(compositor.get()));
    window.surface = surface.get();
    WaylandPtr<xdg_surface, xdg_surface_destroy> shell_surface(
        xdg_wm_base_get_xdg_surface(wm_base.get(), surface.get()));
    xdg_surface_add_listener(shell_surface.get(), &surface_listener, &window);
    WaylandPtr<xdg_toplevel, xdg_toplevel_destroy> toplevel(
        xdg_surface_get_toplevel(shell_surface.get()));
    xdg_toplevel_add_listener(toplevel.get(), &toplevel_listener, &window);
    xdg_toplevel_set_title(toplevel.get(), argv[1]);
    xdg_toplevel_set_app_id(toplevel.get(), argv[2]);
    wl_surface_commit(surface.get());

    while (!window.closed) {
        const WaitOutcome outcome =
            dispatch_events(connection->display(), std::chrono::milliseconds(-1));
        if (outcome == WaitOutcome::broken)
            return 1;
    }
    return 0;
}
