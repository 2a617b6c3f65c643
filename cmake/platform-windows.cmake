# The platform layer for Windows (Win32), built with cmake/mingw-w64.cmake.

add_library(tracker_platform STATIC
    ${CMAKE_SOURCE_DIR}/platform/base64.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/data_protection_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/executable_path_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/input_hooks_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/foreground_window_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/private_files_windows.cpp)
target_compile_definitions(tracker_platform PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tracker_platform PUBLIC tracker_platform_interface crypt32 user32)
# The screen grab: GDI into a DIB section.
target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/windows/screen_grab_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/memory_release_windows.cpp)
target_link_libraries(tracker_platform PUBLIC gdi32 user32)
# The desktop's sensing: the Win32 implementations above.
target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/desktop_session.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/desktop_sensing_windows.cpp)
# Static runtime so the test programs run under wine without copying mingw DLLs around.
set(TRACKER_WIN_STATIC_FLAGS -static -static-libgcc -static-libstdc++)
target_link_options(tracker_platform PUBLIC ${TRACKER_WIN_STATIC_FLAGS})

if(TRACKER_BUILD_TESTS)
    add_subdirectory(tests/windows)
endif()
