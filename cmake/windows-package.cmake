# The Windows package: the program gathered with every DLL and Qt plugin it loads into
# package/veltra-tracker, a zip of that folder, and an NSIS installer made from it
# (packaging/windows/installer.nsi). The end-to-end flavour of the program (tests/windows)
# gets a folder of its own gathered the same way.

find_program(TRACKER_MAKENSIS makensis REQUIRED)
find_program(TRACKER_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
find_program(TRACKER_STRIP x86_64-w64-mingw32-strip REQUIRED)

# Where the DLLs come from: the Windows libraries, then the compiler's runtime (libstdc++,
# libgcc) and mingw-w64's (winpthread).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE compiler_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(compiler_runtime_dir ${compiler_runtime} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(winpthread_dir ${winpthread} DIRECTORY)
string(JOIN "|" tracker_library_dirs
    ${TRACKER_WINDOWS_DEPS}/bin ${compiler_runtime_dir} ${winpthread_dir})
# The platform plugin, and the style plugin that draws widgets as Windows does.
string(JOIN "|" tracker_qt_plugins
    $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
string(JOIN "|" tracker_resources ${CMAKE_SOURCE_DIR}/resources/icon64.png
    ${CMAKE_SOURCE_DIR}/resources/logo.png ${CMAKE_SOURCE_DIR}/resources/icon.ico)

# tracker_bundle_program(TARGET FOLDER [UNINSTALL_LIST file]): a custom command whose output
# FOLDER.stamp says that FOLDER holds the program ready to run (see cmake/windows-bundle.cmake).
function(tracker_bundle_program target folder)
    cmake_parse_arguments(ARG "" "UNINSTALL_LIST" "" ${ARGN})
    set(extra)
    if(ARG_UNINSTALL_LIST)
        set(extra -DUNINSTALL_LIST=${ARG_UNINSTALL_LIST})
    endif()
    add_custom_command(OUTPUT ${folder}.stamp ${ARG_UNINSTALL_LIST}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DDESTINATION=${folder}
                "-DPLUGINS=${tracker_qt_plugins}" "-DRESOURCES=${tracker_resources}"
                "-DLIBRARY_DIRS=${tracker_library_dirs}" -DOBJDUMP=${TRACKER_OBJDUMP}
                -DSTRIP=${TRACKER_STRIP} ${extra}
                -P ${CMAKE_SOURCE_DIR}/cmake/windows-bundle.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${folder}.stamp
        DEPENDS ${target} ${CMAKE_SOURCE_DIR}/cmake/windows-bundle.cmake
                Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin
        COMMENT "Gathering ${target} with its DLLs into ${folder}"
        VERBATIM)
endfunction()

set(TRACKER_WINDOWS_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(package_folder ${TRACKER_WINDOWS_PACKAGE_DIR}/${TRACKER_PACKAGE_NAME})
set(package_base ${TRACKER_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
set(package_zip ${TRACKER_WINDOWS_PACKAGE_DIR}/${package_base}.zip)
set(package_installer ${TRACKER_WINDOWS_PACKAGE_DIR}/${package_base}-setup.exe)
set(uninstall_list ${TRACKER_WINDOWS_PACKAGE_DIR}/uninstall-files.nsh)
tracker_bundle_program(tracker ${package_folder} UNINSTALL_LIST ${uninstall_list})

add_custom_command(OUTPUT ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip ${TRACKER_PACKAGE_NAME}
    WORKING_DIRECTORY ${TRACKER_WINDOWS_PACKAGE_DIR}
    DEPENDS ${package_folder}.stamp
    COMMENT "Zipping the Windows program"
    VERBATIM)
set(installer_script ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi)
add_custom_command(OUTPUT ${package_installer}
    COMMAND ${TRACKER_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
            -DPROGRAM=${TRACKER_PACKAGE_NAME}.exe -DFOLDER=${package_folder}
            -DUNINSTALL_LIST=${uninstall_list} -DICON=${CMAKE_SOURCE_DIR}/resources/icon.ico
            -DQUIT_HELPER=$<TARGET_FILE:quit_tracker>
            -DOUTFILE=${package_installer} ${installer_script}
    DEPENDS ${package_folder}.stamp ${uninstall_list} ${installer_script} quit_tracker
    COMMENT "Making the Windows installer"
    VERBATIM)
add_custom_target(windows_package ALL DEPENDS ${package_zip} ${package_installer})
