# The Debian package of the tracker: `cpack -G DEB` in the build folder after a build.
# The deployment settings are compiled in, so a package built with settings other than the
# defaults names its deployment in its version (1.7+<deployment>) and lists the settings in
# its description.

set(TRACKER_PACKAGE_MAINTAINER "Veltra Tracker developers <tracker@veltra.test>"
    CACHE STRING "Maintainer field of the Debian package: a name and an e-mail address")
set(TRACKER_DEPLOYMENT_NAME ""
    CACHE STRING "Deployment named in the package version (empty: the service's host and port when a deployment setting differs from its default)")

set(tracker_deployment "${TRACKER_DEPLOYMENT_NAME}")
if(tracker_deployment STREQUAL ""
   AND NOT (TRACKER_API_URL STREQUAL TRACKER_DEFAULT_API_URL
            AND TRACKER_PROBE_URL STREQUAL TRACKER_DEFAULT_PROBE_URL
            AND TRACKER_CA_FILE STREQUAL ""
            AND TRACKER_REQUEST_TIMEOUT_S STREQUAL TRACKER_DEFAULT_REQUEST_TIMEOUT_S))
    string(REGEX REPLACE "^https://([^/]*).*$" "\\1" tracker_deployment "${TRACKER_API_URL}")
endif()
set(TRACKER_PACKAGE_VERSION ${PROJECT_VERSION})
if(NOT tracker_deployment STREQUAL "")
    # A Debian version allows letters, digits and . + ~ after the upstream part.
    string(TOLOWER "${tracker_deployment}" tracker_deployment)
    string(REGEX REPLACE "[^a-z0-9.~]+" "." tracker_deployment "${tracker_deployment}")
    string(APPEND TRACKER_PACKAGE_VERSION "+${tracker_deployment}")
endif()

# Built as Debian builds its own packages (dpkg-buildflags): fortified libc calls where the
# optimiser can check them, and a global offset table that is read-only once the program runs.
foreach(target tracker_core tracker_platform tracker_ui tracker_service_config tracker)
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endforeach()
target_link_options(tracker PRIVATE LINKER:-z,now)

# Documentation every Debian package carries, compressed as Debian does it (gzip -9n).
set(tracker_doc_dir ${CMAKE_BINARY_DIR}/package-docs)
string(TIMESTAMP tracker_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${tracker_doc_dir}/changelog @ONLY)
set(tracker_compressed_docs)
foreach(doc ${tracker_doc_dir}/changelog ${CMAKE_SOURCE_DIR}/packaging/${TRACKER_PACKAGE_NAME}.1)
    get_filename_component(doc_name ${doc} NAME)
    add_custom_command(OUTPUT ${tracker_doc_dir}/${doc_name}.gz
        COMMAND gzip -9n -c ${doc} > ${tracker_doc_dir}/${doc_name}.gz
        DEPENDS ${doc} VERBATIM)
    list(APPEND tracker_compressed_docs ${tracker_doc_dir}/${doc_name}.gz)
endforeach()
add_custom_target(tracker_package_docs DEPENDS ${tracker_compressed_docs})
# Whatever builds the program makes its installable documentation too.
add_dependencies(tracker tracker_package_docs)
install(FILES ${tracker_doc_dir}/${TRACKER_PACKAGE_NAME}.1.gz DESTINATION share/man/man1)
# The GNOME Shell extension that tells the tracker which window is in front on GNOME's Wayland
# session; installed for every user, enabled by the user or the administrator.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/gnome-shell-extension/veltra-tracker@veltra.example
        DESTINATION share/gnome-shell/extensions)
install(FILES ${tracker_doc_dir}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/${TRACKER_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TRACKER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${TRACKER_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop time and activity tracker for employees")
if(TRACKER_CA_FILE STREQUAL "")
    set(tracker_ca_text "the system's trust store")
else()
    set(tracker_ca_text "${TRACKER_CA_FILE}")
endif()
# Lines of at most 80 characters, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "An employee signs in to the employer's tracking service and starts and stops"
    "work sessions. While a session runs, the tracker records which application or"
    "web page is in front, whether the user is active, and screenshots, keeps them"
    "in a local database and uploads them to the service."
    "."
    "This build talks to the tracking service at"
    "${TRACKER_API_URL}"
    "Connectivity probe: ${TRACKER_PROBE_URL}"
    "Request time limit: ${TRACKER_REQUEST_TIMEOUT_S} s"
    "Trusted certificate authorities: ${tracker_ca_text}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRACKER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Libraries from the binary; besides them the fonts the screens ask for ("Arial" resolves to
# Liberation Sans, "Segoe UI" to DejaVu Sans). Qt's tray icon needs nothing more from the
# package, but GNOME shows tray icons only with the AppIndicator extension.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
# The autostart entry lies in /etc: a conffile, so an administrator's removal or change
# survives upgrades.
file(WRITE ${CMAKE_BINARY_DIR}/package-control/conffiles
     "/etc/xdg/autostart/${TRACKER_PACKAGE_NAME}.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package-control/conffiles)
# In a Wayland session the window is a native Wayland client through Qt's Wayland plugin, which
# the binary does not link; without it the window falls back to XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
