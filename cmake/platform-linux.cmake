# The platform layer for Linux with X11: one implementation file per interface, chosen here
# rather than by #ifdef in the sources.

add_library(tracker_platform STATIC
    ${CMAKE_SOURCE_DIR}/platform/base64.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/data_protection_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/executable_path_linux.cpp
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

# Platform pieces that the GUI-free core itself needs (the store and the folders).
set(TRACKER_CORE_PLATFORM_SOURCES
    ${CMAKE_SOURCE_DIR}/platform/linux/private_files_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/home_folder_linux.cpp)

# A program needs nothing beyond its sources here.
function(tracker_set_up_program name)
endfunction()
