# make install: the tray, its desktop entries, icon, manual page, copyright
# and changelog under the prefix, the autostart entry where sessions look for
# it (/etc/xdg/autostart unless told). make package: the same as a Debian
# package for /usr, its library dependencies found by dpkg-shlibdeps.
include(GNUInstallDirs)
set(PELLAMY_AUTOSTART_DIR /etc/xdg/autostart CACHE PATH "Where the XDG autostart entry goes")
set(PELLAMY_PACKAGE_CONTACT "Pellamy developers <maintainers@users.noreply.c-seed-14514a7c.example>"
    CACHE STRING "The package's maintainer, as Name <address>")

set(pellamy_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/pellamy-tray)
set(pellamy_debian_dir ${PROJECT_BINARY_DIR}/debian)

# The fonts' licence, from the text shipped beside them, as a copyright file's
# paragraph: every line indented, empty lines as ".".
file(READ ${PROJECT_SOURCE_DIR}/src/desktop/web/assets/fonts/OFL-instrument-serif.txt pellamy_ofl)
string(FIND "${pellamy_ofl}" "-----" pellamy_ofl_start)
string(SUBSTRING "${pellamy_ofl}" ${pellamy_ofl_start} -1 pellamy_ofl)
string(REGEX REPLACE "[ \t]+\n" "\n" pellamy_ofl "${pellamy_ofl}")
string(STRIP "${pellamy_ofl}" pellamy_ofl)
string(REPLACE "\n\n" "\n.\n" pellamy_ofl "${pellamy_ofl}")
string(REPLACE "\n\n" "\n.\n" pellamy_ofl "${pellamy_ofl}")
string(REPLACE "\n" "\n " PELLAMY_OFL_TEXT " ${pellamy_ofl}")
configure_file(packaging/debian/copyright.in ${pellamy_debian_dir}/copyright @ONLY)
configure_file(packaging/debian/changelog ${pellamy_debian_dir}/changelog @ONLY)
configure_file(packaging/debian/conffiles.in ${pellamy_debian_dir}/conffiles @ONLY)

# Compressed as Debian keeps them; -n leaves the time out, so builds repeat.
set(pellamy_compressed)
foreach(source IN ITEMS data/pellamy-tray.1 ${pellamy_debian_dir}/changelog)
    get_filename_component(name ${source} NAME)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    set(output ${pellamy_debian_dir}/${name}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9n --stdout ${source} > ${output}
        DEPENDS ${source})
    list(APPEND pellamy_compressed ${output})
endforeach()
add_custom_target(pellamy_compressed_docs ALL DEPENDS ${pellamy_compressed})

install(TARGETS pellamy-tray RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/pellamy-tray.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/pellamy-tray-autostart.desktop DESTINATION ${PELLAMY_AUTOSTART_DIR}
    RENAME pellamy-tray.desktop)
install(FILES data/pellamy-tray.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pellamy_debian_dir}/pellamy-tray.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pellamy_debian_dir}/copyright DESTINATION ${pellamy_doc_dir})
install(FILES ${pellamy_debian_dir}/changelog.gz DESTINATION ${pellamy_doc_dir}
    RENAME changelog.Debian.gz)
install(FILES packaging/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pellamy-tray)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellamy-tray)
set(CPACK_PACKAGE_CONTACT "${PELLAMY_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pellamy desktop status tray
The status tray of Pellamy, a local, password-protected vault service with
cloud synchronisation. It runs the service's command-line tool every 2
seconds and shows whether the daemon runs, whether the vault is set up and
whether it is unlocked under an icon in the desktop's status tray, whose menu
starts the daemon and opens a status dashboard.

The dashboard is a page served on 127.0.0.1 and guarded by an access token
made for each run. One tray runs per user and home; the tray never reads the
vault. It needs the service's tool installed as /usr/bin/pellamy.")
# ICU is loaded on first use, so dpkg-shlibdeps cannot see it: its runtime
# package is named by the major version, as the library is.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REGEX MATCH "^[0-9]+" pellamy_icu_major "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libicu${pellamy_icu_major}")
# GTK 3 draws the icon in X system trays that know no status-notifier items;
# loaded only there, so it is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libgtk-3-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${pellamy_debian_dir}/conffiles)
# Control files 0644 whatever the umask they were written under.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
