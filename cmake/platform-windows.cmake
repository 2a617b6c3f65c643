# The platform layer for Windows (Win32), built with cmake/mingw-w64.cmake.

enable_language(RC)
target_compile_definitions(tracker_platform_interface INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

add_library(tracker_platform STATIC
    ${CMAKE_SOURCE_DIR}/platform/base64.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/data_protection_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/executable_path_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/process_exit_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/input_hooks_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/foreground_window_windows.cpp)
target_link_libraries(tracker_platform PUBLIC tracker_platform_interface crypt32 user32)
# The screen grab: GDI into a DIB section.
target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/windows/screen_grab_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/memory_release_windows.cpp)
target_link_libraries(tracker_platform PUBLIC gdi32 user32)
# The session's lock: WTS session notifications, the input desktop until the first one.
target_sources(tracker_platform PRIVATE ${CMAKE_SOURCE_DIR}/platform/windows/screen_lock_windows.cpp)
target_link_libraries(tracker_platform PUBLIC wtsapi32)
# The desktop's sensing: the Win32 implementations above.
target_sources(tracker_platform PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/desktop_session.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/desktop_sensing_windows.cpp)
# The channel between starts of one user's tracker, and the installer's helper that asks a
# running tracker to quit through it (packaged into the installer, not installed).
target_sources(tracker_platform PRIVATE ${CMAKE_SOURCE_DIR}/platform/windows/instance_pipe.cpp)
target_link_libraries(tracker_platform PUBLIC advapi32)
add_executable(quit_tracker ${CMAKE_SOURCE_DIR}/packaging/windows/quit_tracker.cpp)
target_link_libraries(quit_tracker PRIVATE tracker_platform shell32)
set_target_properties(quit_tracker PROPERTIES OUTPUT_NAME quit-tracker)

# The test programs link the runtime statically, so that they run under wine without copying
# mingw DLLs around. The program itself shares one runtime with the Qt DLLs it ships with.
set(TRACKER_WIN_STATIC_FLAGS -static -static-libgcc -static-libstdc++)
# So does the installer's helper, which runs alone from the installer's temporary folder.
target_link_options(quit_tracker PRIVATE ${TRACKER_WIN_STATIC_FLAGS})

# Platform pieces that the GUI-free core itself needs (the store, the folders, the screenshot files).
set(TRACKER_CORE_PLATFORM_SOURCES
    ${CMAKE_SOURCE_DIR}/platform/windows/private_files_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/durable_files_windows.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/home_folder_windows.cpp)
set(TRACKER_CORE_PLATFORM_LIBRARIES shell32 ole32)

# A windowed program (no console), with the icon, the version and the manifest of
# packaging/windows in its resources.
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/tracker.rc.in
               ${CMAKE_BINARY_DIR}/tracker.rc @ONLY)
function(tracker_set_up_program name)
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
    target_sources(${name} PRIVATE ${CMAKE_BINARY_DIR}/tracker.rc)
    set_property(SOURCE ${CMAKE_BINARY_DIR}/tracker.rc APPEND PROPERTY OBJECT_DEPENDS
        ${CMAKE_SOURCE_DIR}/resources/icon.ico ${CMAKE_SOURCE_DIR}/packaging/windows/tracker.manifest)
endfunction()
