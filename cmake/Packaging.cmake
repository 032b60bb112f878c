# Version, install layout of the shared files, and the Debian package (cpack -G DEB).
# The one version number is project(VERSION); the programs and the About box get it
# through Zeb7Version.cpp.
include(GNUInstallDirs)

set_source_files_properties(${PROJECT_SOURCE_DIR}/core/Zeb7Version.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/sim
  PROPERTIES COMPILE_DEFINITIONS "ZEB7_VERSION=\"${PROJECT_VERSION}\"")

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

# Man page: the version filled in, compressed as Debian keeps them.
configure_file(${_pkg}/man/zeb7ctl.1 ${PROJECT_BINARY_DIR}/man/zeb7ctl.1 @ONLY)
find_program(ZEB7_GZIP gzip)
if(ZEB7_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/zeb7ctl.1.gz
    COMMAND ${ZEB7_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/man/zeb7ctl.1 > ${PROJECT_BINARY_DIR}/man/zeb7ctl.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/zeb7ctl.1 ${_pkg}/man/zeb7ctl.1
    VERBATIM)
  add_custom_target(zeb7_manpages ALL DEPENDS ${PROJECT_BINARY_DIR}/man/zeb7ctl.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/zeb7ctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${PROJECT_BINARY_DIR}/man/zeb7ctl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET zeb7)
  install(FILES ${_pkg}/zeb7.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_pkg}/icons/zeb7.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${_pkg}/icons/zeb7-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME zeb7.png)
  endforeach()
endif()

# The demo project (share/zeb7) and the manual (share/doc/zeb7/manual): installed,
# and mirrored into the build tree so the program finds them there as installed.
if(TARGET zeb7gui)
  file(GLOB _demo CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/share/zeb7/*.kvt)
  file(GLOB_RECURSE _manual RELATIVE ${PROJECT_SOURCE_DIR}/docs/manual CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/docs/manual/*.md ${PROJECT_SOURCE_DIR}/docs/manual/*.png)
  foreach(f IN LISTS _demo)
    get_filename_component(_name ${f} NAME)
    configure_file(${f} ${PROJECT_BINARY_DIR}/share/zeb7/${_name} COPYONLY)
  endforeach()
  foreach(f IN LISTS _manual)
    configure_file(${PROJECT_SOURCE_DIR}/docs/manual/${f} ${PROJECT_BINARY_DIR}/share/doc/zeb7/manual/${f} COPYONLY)
  endforeach()
  install(FILES ${_demo} DESTINATION ${CMAKE_INSTALL_DATADIR}/zeb7)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/manual/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zeb7/manual
          FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
  set_source_files_properties(${PROJECT_SOURCE_DIR}/gui/workspace/DataFiles.cpp
    DIRECTORY ${PROJECT_SOURCE_DIR}/gui
    PROPERTIES COMPILE_DEFINITIONS
      "ZEB7_INSTALL_DATADIR=\"${CMAKE_INSTALL_FULL_DATADIR}\";ZEB7_BUILD_DATADIR=\"${PROJECT_BINARY_DIR}/share\"")
endif()

set(CPACK_PACKAGE_NAME zeb7)
set(CPACK_PACKAGE_VENDOR "zeb7 developers")
set(CPACK_PACKAGE_CONTACT "zeb7 developers <zeb7@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Set-up and service tool for servo drives")
set(CPACK_PACKAGE_DESCRIPTION "Sets up, monitors and services servo drives over an RS-232 line: parameter
displays on sheets, parameter files, firmware programming, flash upload and
the recorder oscillogram (zeb7), the same as command-line verbs (zeb7ctl), and
a virtual drive for training and tests (zeb7-sim).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY zeb7)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the programs link (dpkg-shlibdeps, package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
