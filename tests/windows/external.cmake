# Included by the native build's tests: cross-compiles the Windows code with mingw-w64 as a
# build of its own (a second toolchain cannot share this one) and runs its tests under wine.
include(ExternalProject)

set(TRACKER_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
set(TRACKER_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# With the Windows libraries (scripts/windows-deps.sh prints their folder), the whole program,
# its zip and its installer are cross-built too; without them, the platform layer alone.
set(TRACKER_WINDOWS_DEPS "" CACHE PATH
    "Folder of the Windows libraries made by scripts/windows-deps.sh (empty: only the Win32 platform layer)")
set(TRACKER_WINDOWS_CA_FILE "" CACHE STRING
    "CA file of the shipped Windows program, as Windows names it (empty: the Windows certificate store)")

# Part of the default build, so that `cmake --build` also compiles the Windows code.
ExternalProject_Add(windows_cross
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${TRACKER_WINDOWS_BINARY_DIR}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DTRACKER_BUILD_TESTS=ON
        -DTRACKER_WINDOWS_DEPS=${TRACKER_WINDOWS_DEPS}
        # The shipped program's service settings are this build's.
        -DTRACKER_API_URL=${TRACKER_API_URL}
        -DTRACKER_PROBE_URL=${TRACKER_PROBE_URL}
        -DTRACKER_CA_FILE=${TRACKER_WINDOWS_CA_FILE}
        -DTRACKER_REQUEST_TIMEOUT_S=${TRACKER_REQUEST_TIMEOUT_S}
        -DTRACKER_STARTUP_CHECK_TIMEOUT_S=${TRACKER_STARTUP_CHECK_TIMEOUT_S}
        -DTRACKER_UI_REQUEST_TIMEOUT_S=${TRACKER_UI_REQUEST_TIMEOUT_S}
        # The end-to-end flavour talks to this build's reference service and trusts its test CA,
        # which wine reaches through drive Z:.
        -DTRACKER_E2E_PORT=${TRACKER_E2E_PORT}
        -DTRACKER_E2E_CA_FILE=Z:${TRACKER_TEST_PKI}/ca.pem
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

# A wine prefix made once, on a display of its own, with its wineserver ended: each Windows test
# runs in a copy of it, with a wineserver of its own started outside the test (one that a test
# started would hold CTest's output pipes open after the test ends), on a display of its own.
tracker_add_isolated_test(fixture.wine.template DISPLAY TIMEOUT 600 LABELS fixture windows
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/wine.sh template ${TRACKER_WINE_TEMPLATE})
set_tests_properties(fixture.wine.template PROPERTIES FIXTURES_SETUP wine_template)

# The Windows tests run beside a scripted HTTPS service of the native build, which they reach
# through wine on 127.0.0.1 (tests/windows/test_service.cpp). The sensing tests bring wine's
# windows to the front and inject input, and the screen grab's test covers the display with a
# window of its own: a desktop of their own (a window manager for the focus).
add_executable(windows_test_service ${CMAKE_CURRENT_LIST_DIR}/test_service.cpp)
target_link_libraries(windows_test_service PRIVATE tracker_test_support)
tracker_add_isolated_test(windows.platform WM WINE LABELS windows FIXTURES pki
    ENVIRONMENT WINEDEBUG=-all
    COMMAND $<TARGET_FILE:windows_test_service> ${CMAKE_CTEST_COMMAND}
        --test-dir ${TRACKER_WINDOWS_BINARY_DIR} --output-on-failure --no-tests=error)

if(TRACKER_WINDOWS_DEPS)
    # The zip and the installer of the whole program, as cmake/windows-package.cmake names them.
    set(windows_package ${TRACKER_WINDOWS_BINARY_DIR}/package/${TRACKER_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
    tracker_add_isolated_test(windows.package WM WINE LABELS windows
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${windows_package}.zip
                ${windows_package}-setup.exe x86_64-w64-mingw32-)

    # The program and the screen grab at 150 % and 200 % display scale, in a prefix of its own.
    tracker_add_isolated_test(windows.scaling WINE LABELS windows
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/scaling_test.sh
            ${TRACKER_WINDOWS_BINARY_DIR}/package/${TRACKER_PACKAGE_NAME}/${TRACKER_PACKAGE_NAME}.exe
            ${TRACKER_WINDOWS_BINARY_DIR}/tests/windows/windows_screen_grab_test.exe
            ${TRACKER_WINDOWS_BINARY_DIR}/tests/windows/desk_apps.exe)

    # A working day of the Windows program under wine, in a prefix of its own, against this
    # build's reference service; the helper's windows are its applications.
    # Its prefix is a copy of the fixture's, made by the script (tests/e2e/wine_support.sh).
    tracker_add_isolated_test(e2e.windows_day TRAY TIMEOUT 400 LABELS e2e windows
        FIXTURES pki wine_template ENVIRONMENT TRACKER_WINE_TEMPLATE=${TRACKER_WINE_TEMPLATE}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/windows_day.sh
            ${TRACKER_WINDOWS_BINARY_DIR}/e2e/tracker_e2e.exe $<TARGET_FILE:tracker-service>
            ${TRACKER_TEST_PKI} ${TRACKER_E2E_PORT}
            ${TRACKER_WINDOWS_BINARY_DIR}/tests/windows/desk_apps.exe)
    set_tests_properties(e2e.windows_day PROPERTIES COST 51)  # seconds on two idle cores

    # An upgrade and an uninstall while the program tracks a work session, in a prefix of its
    # own, against this build's reference service (the end-to-end flavour stands for the older
    # build); the helper program plays a same-named program in another folder.
    tracker_add_isolated_test(e2e.windows_upgrade TRAY TIMEOUT 400 LABELS e2e windows
        FIXTURES pki wine_template ENVIRONMENT TRACKER_WINE_TEMPLATE=${TRACKER_WINE_TEMPLATE}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/windows_upgrade.sh ${windows_package}-setup.exe
            ${TRACKER_WINDOWS_BINARY_DIR}/e2e/tracker_e2e.exe $<TARGET_FILE:tracker-service>
            ${TRACKER_TEST_PKI} ${TRACKER_E2E_PORT}
            ${TRACKER_WINDOWS_BINARY_DIR}/tests/windows/instance_helper.exe)
endif()
