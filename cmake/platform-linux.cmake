# The platform layer for Linux with X11: one implementation file per interface, chosen here
# rather than by #ifdef in the sources.

add_library(tracker_platform STATIC
    ${CMAKE_SOURCE_DIR}/platform/base64.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/data_protection_linux.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/executable_path_linux.cpp)
target_link_libraries(tracker_platform PUBLIC tracker_platform_interface PRIVATE PkgConfig::SODIUM
    X11::X11 X11::Xi X11::Xext)

# Platform pieces that the GUI-free core itself needs (the store and the folders).
set(TRACKER_CORE_PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/platform/linux/private_files_linux.cpp)
