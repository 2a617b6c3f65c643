# The Windows libraries: Debian's sources of the Linux build's versions, cross-built into
# TRACKER_WINDOWS_DEPS by scripts/windows-deps.sh. nlohmann/json is the host's header copy.
if(NOT EXISTS ${TRACKER_WINDOWS_DEPS}/.built-qt6-base)
    message(FATAL_ERROR "${TRACKER_WINDOWS_DEPS} holds no finished build of the Windows libraries: "
                        "run scripts/windows-deps.sh")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${TRACKER_WINDOWS_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${TRACKER_WINDOWS_DEPS})

find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED CONFIG)
find_package(WebP REQUIRED CONFIG)
# The name the Linux build's pkg-config gives it.
add_library(PkgConfig::WEBP ALIAS WebP::webp)

find_path(TRACKER_NLOHMANN_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${TRACKER_NLOHMANN_INCLUDE_DIR})

# moc, rcc and uic are the host's.
set(QT_HOST_PATH /usr CACHE PATH "Where Qt's host tools are installed")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "CMake files of the host's Qt")
find_package(Qt6 REQUIRED COMPONENTS Widgets)
