# The platform layer for Linux: one implementation file per interface, chosen here rather than by
# #ifdef in the sources. The X11 and the Wayland backends are both built; desktop_sensing_linux.cpp
# picks one set at start by the session.

add_library(tracker_platform STATIC
    ${CMAKE_SOURCE_DIR}/platform/base64.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/data_protection_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/executable_path_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/process_name_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/process_exit_linux.cpp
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
    ${CMAKE_SOURCE_DIR}/platform/linux/desktop_sensing_linux.cpp)
# The session's lock: the desktop's screen saver service on the session bus, else the X server's
# screen saver (MIT-SCREEN-SAVER, libXss).
target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/linux/screen_saver_bus.cpp
    ${CMAKE_SOURCE_DIR}/platform/x11/screen_lock_x11.cpp)
target_link_libraries(tracker_platform PRIVATE X11::Xss)

# GNOME's Wayland session, on the session bus (sd-bus): Mutter's idle monitor, the desktop
# portal's Screenshot (a PNG file, read with libpng) and the program's Shell extension.
target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/gnome/session_bus.cpp
    ${CMAKE_SOURCE_DIR}/platform/gnome/input_hooks_gnome.cpp
    ${CMAKE_SOURCE_DIR}/platform/gnome/foreground_window_gnome.cpp
    ${CMAKE_SOURCE_DIR}/platform/gnome/screen_grab_gnome.cpp
    ${CMAKE_SOURCE_DIR}/platform/gnome/screenshot_portal.cpp
    ${CMAKE_SOURCE_DIR}/platform/gnome/png_file.cpp)
target_link_libraries(tracker_platform PRIVATE PkgConfig::SYSTEMD PNG::PNG)

# Platform pieces that the GUI-free core itself needs (the store, the folders, the screenshot files).
set(TRACKER_CORE_PLATFORM_SOURCES
    ${CMAKE_SOURCE_DIR}/platform/linux/private_files_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/durable_files_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/home_folder_linux.cpp)


# Wayland sessions: the wlroots backends speak the protocols kept in platform/wayland/protocols,
# whose C bindings wayland-scanner writes at build time. libwayland-client is linked here only.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
set(TRACKER_WAYLAND_PROTOCOLS ${CMAKE_SOURCE_DIR}/platform/wayland/protocols)
set(TRACKER_WAYLAND_GENERATED ${CMAKE_BINARY_DIR}/wayland-protocols)

# tracker_wayland_protocol(TARGET NAME): the client header and glue code of NAME.xml for TARGET.
function(tracker_wayland_protocol target name)
    set(xml ${TRACKER_WAYLAND_PROTOCOLS}/${name}.xml)
    set(header ${TRACKER_WAYLAND_GENERATED}/${name}-client-protocol.h)
    set(code ${TRACKER_WAYLAND_GENERATED}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TRACKER_WAYLAND_GENERATED}
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
        DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TRACKER_WAYLAND_GENERATED}
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml} VERBATIM)
    target_sources(${target} PRIVATE ${header} ${code})
    target_include_directories(${target} PRIVATE ${TRACKER_WAYLAND_GENERATED})
endfunction()

target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/wayland/wayland_client.cpp
    ${CMAKE_SOURCE_DIR}/platform/wayland/shared_memory.cpp
    ${CMAKE_SOURCE_DIR}/platform/wayland/foreground_window_wlroots.cpp
    ${CMAKE_SOURCE_DIR}/platform/wayland/input_hooks_wlroots.cpp
    ${CMAKE_SOURCE_DIR}/platform/wayland/screen_grab_wlroots.cpp
    ${CMAKE_SOURCE_DIR}/platform/wayland/application_name.cpp
    ${CMAKE_SOURCE_DIR}/platform/wayland/sway_ipc.cpp
    ${CMAKE_SOURCE_DIR}/platform/wayland/desktop_entry.cpp)
foreach(protocol IN ITEMS wlr-foreign-toplevel-management-unstable-v1 wlr-screencopy-unstable-v1
                          ext-idle-notify-v1 kde-idle)
    tracker_wayland_protocol(tracker_platform ${protocol})
endforeach()
target_link_libraries(tracker_platform PRIVATE PkgConfig::WAYLAND_CLIENT nlohmann_json::nlohmann_json)

# A program needs nothing beyond its sources here.
function(tracker_set_up_program name)
endfunction()
