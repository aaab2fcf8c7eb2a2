# The Debian package: `cpack -G DEB` in a Release build makes clipsmith_<version>_<arch>.deb with
# everything `cmake --install` puts under /usr, plus the copyright and changelog Debian asks for.
# Its Depends come from the shared libraries the programs link (dpkg-shlibdeps) and, by hand,
# from what no link shows: the Tahoma-metric fonts the fixed layout is measured in and xdg-open
# for the browser and the help page. Qt's X11 platform plugin is in libqt6gui6, which the link to
# libQt6Gui brings; the Wayland one is only recommended, as Qt falls back to XWayland without it.
include(GNUInstallDirs)

set(CLIPSMITH_PACKAGE_MAINTAINER "Clipsmith developers <clipsmith@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")

set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
string(TIMESTAMP CLIPSMITH_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${pkg_out}/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${pkg_out}/changelog.gz
                   COMMAND ${GZIP} -9 -n -k -f ${pkg_out}/changelog
                   DEPENDS ${pkg_out}/changelog VERBATIM)
add_custom_target(clipsmith_package_docs ALL DEPENDS ${pkg_out}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${pkg_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT clipsmith-data)

set(CPACK_PACKAGE_NAME clipsmith)
set(CPACK_PACKAGE_VENDOR "Clipsmith")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CLIPSMITH_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video to animated GIF converter")
# Lines of at most 80 characters, as dpkg shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Clipsmith turns a stretch of a video into an animated GIF. Open a video,\n"
  "preview it, mark a start and an end on the seek bar, choose the frame step,\n"
  "an optional crop and output size, the loop count and the frame delay, and\n"
  "make the GIF: every frame gets its own 256-colour palette with\n"
  "Floyd-Steinberg dithering. An HTML page previews the result in the browser.\n"
  ".\n"
  "clipsmith-cli runs the same conversion from the command line and from\n"
  "scripts, without a display.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME clipsmith)  # replaced by the Debian name below
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CLIPSMITH_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
