// Asks a window's owner whether its event loop is alive, as window managers do before they offer
// to kill a frozen program (_NET_WM_PING), and prints the round trip in milliseconds.
// usage: ping_window WINDOW_ID TIMEOUT_MS   (exit 0: answered in time; 1: no answer)
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int timeout_ms = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 3;
    const Window root = DefaultRootWindow(display);
    // The answer goes to the root window with a structure or substructure mask (toolkits differ);
    // any client that selected one of them receives it.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(ping);
    request.xclient.data.l[1] = CurrentTime;
    request.xclient.data.l[2] = static_cast<long>(window);
    const auto sent = std::chrono::steady_clock::now();
    XSendEvent(display, window, False, NoEventMask, &request);
    XFlush(display);

    const auto deadline = sent + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                static_cast<Window>(event.xclient.data.l[2]) == window) {
                const auto elapsed = std::chrono::steady_clock::now() - sent;
                std::printf(
                    "%lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
                return 0;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::printf("no answer within %d ms\n", timeout_ms);
            return 1;
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left.count()));
    }
}
