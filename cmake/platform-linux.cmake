# The platform layer for Linux: one implementation file per interface, chosen here rather than by
# #ifdef in the sources. The X11 and the Wayland backends are both built; desktop_sensing_linux.cpp
# picks one set at start by the session.

add_library(tracker_platform STATIC
    ${CMAKE_SOURCE_DIR}/platform/base64.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/data_protection_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/executable_path_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/x11/input_hooks_x11.cpp
    ${CMAKE_SOURCE_DIR}/platform/x11/foreground_window_x11.cpp
    ${CMAKE_SOURCE_DIR}/platform/x11/x_error_trap.cpp)
target_link_libraries(tracker_platform PUBLIC tracker_platform_interface PRIVATE PkgConfig::SODIUM
    X11::X11 X11::Xi X11::Xext X11::XRes)
# The screen grab: MIT-SHM with an XGetImage fallback, RandR for the primary output.
target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/x11/screen_grab_x11.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/memory_release_linux.cpp)
target_link_libraries(tracker_platform PRIVATE X11::Xrandr)
# The session's choice and the composition of the desktop backends.
target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/desktop_session.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/desktop_sensing_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/wayland_backends_placeholder.cpp)

# Platform pieces that the GUI-free core itself needs (the store and the folders).
set(TRACKER_CORE_PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/platform/linux/private_files_linux.cpp)
