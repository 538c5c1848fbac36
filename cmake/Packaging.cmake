# The Debian packages, made by CPack from the install rules: `qelvo` (the console, its desktop
# entry, AppStream data, icons, manual page and manuals) and `qelvo-sim` (kvsim and its manual
# page), which a venue does not need. scripts/package builds them in Release.
#
# Every file belongs to one of the two components: install(... COMPONENT qelvo) or COMPONENT sim.
# Later additions such as translations (share/qelvo/translations) go into the component qelvo.
include(GNUInstallDirs)

set(QELVO_PACKAGE_MAINTAINER "Qelvo developers <maintainers@qelvo.example.org>"
    CACHE STRING "Maintainer field and changelog signature of the Debian packages")

# Each package carries the copyright file and the changelog that Debian asks of every package.
execute_process(COMMAND date -u -R -d "${QELVO_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE QELVO_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(changelogs)
foreach(package qelvo qelvo-sim)
    set(QELVO_DEB_PACKAGE ${package})
    set(dir ${PROJECT_BINARY_DIR}/debian/${package})
    configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${dir}/changelog @ONLY)
    add_custom_command(OUTPUT ${dir}/changelog.gz COMMAND gzip -9nkf ${dir}/changelog
                       DEPENDS ${dir}/changelog VERBATIM)
    list(APPEND changelogs ${dir}/changelog.gz)
endforeach()
add_custom_target(qelvo_debian_changelogs ALL DEPENDS ${changelogs})

foreach(component qelvo sim)
    set(package qelvo)
    if(component STREQUAL "sim")
        set(package qelvo-sim)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${PROJECT_BINARY_DIR}/debian/${package}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES docs/settings.md docs/protocol.md docs/journal.md docs/csv.md docs/snapshots.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qelvo COMPONENT qelvo)
install(FILES docs/simulator.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qelvo-sim COMPONENT sim)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qelvo)
set(CPACK_PACKAGE_VENDOR "Qelvo developers")
set(CPACK_PACKAGE_CONTACT "${QELVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "${QELVO_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL qelvo sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are what dpkg-shlibdeps finds in the binaries, not a list kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_QELVO_PACKAGE_NAME qelvo)
# Qt loads the SVG icon engine as a plugin, which dpkg-shlibdeps cannot see in the binary; the
# Chinese texts want a CJK font, which a desktop without Chinese support lacks.
set(CPACK_DEBIAN_QELVO_PACKAGE_DEPENDS libqt6svg6)
set(CPACK_DEBIAN_QELVO_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_DEBIAN_QELVO_PACKAGE_SUGGESTS qelvo-sim)
# The control file wants lines of at most 80 columns, and CPack's quoting takes no double quotes.
set(CPACK_DEBIAN_QELVO_DESCRIPTION
    "management console of a venue's wireless intercom
Qelvo lists the base stations on a restaurant's or entertainment venue's LAN
and the desktop units and handsets behind them, rewrites their radio and
network settings, and keeps a phone book that it downloads into every handset
with a CRC check per handset. Its main window is 餐娱内通管理软件.")
set(CPACK_DEBIAN_SIM_PACKAGE_NAME qelvo-sim)
set(CPACK_DEBIAN_SIM_DESCRIPTION
    "venue simulator for the Qelvo intercom console
kvsim plays a venue's base stations, desktop units and handsets on a loopback
UDP port, so that the Qelvo console can be tried and tested on one machine.
It never sends to anything outside 127.0.0.0/8.")

include(CPack)
