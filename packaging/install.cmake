# Install rules beyond the program and its windows, and the Debian packages made from them.
#
# Components, one per Debian package:
#   tumbo  the program, its manual page and its documentation files; needs no Qt, so it installs
#          on a server
#   gui    the Qt windows' module, the desktop entry, the icons and the CHK file type
#          (package tumbo-gui, which depends on tumbo)
#
# `cpack -G DEB` in a build configured with -DCMAKE_INSTALL_PREFIX=/usr writes
# tumbo_<version>_<arch>.deb and tumbo-gui_<version>_<arch>.deb; scripts/release does that.

# Debian wants manual pages and changelogs compressed, with no name or time stamp in the gzip
# header so that a rebuild gives the same bytes. `man` reads the compressed page anywhere else too.
find_program(TUMBO_GZIP gzip)
if(NOT TUMBO_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual page and the changelog")
endif()
set(tumbo_compressed)
foreach(source docs/tumbo.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source}
            ${CMAKE_BINARY_DIR}/packaging/${name}
    COMMAND ${TUMBO_GZIP} -9 --no-name --force ${CMAKE_BINARY_DIR}/packaging/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND tumbo_compressed ${compressed})
endforeach()
add_custom_target(tumbo_compressed_docs ALL DEPENDS ${tumbo_compressed})

install(FILES ${CMAKE_BINARY_DIR}/packaging/tumbo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tumbo)

# Every Debian package carries its own copyright file and changelog.
set(tumbo_packages tumbo)
if(TUMBO_WITH_QT)
  list(APPEND tumbo_packages gui)
endif()
foreach(component ${tumbo_packages})
  if(component STREQUAL "tumbo")
    set(doc_folder ${CMAKE_INSTALL_DATADIR}/doc/tumbo)
  else()
    set(doc_folder ${CMAKE_INSTALL_DATADIR}/doc/tumbo-${component})
  endif()
  install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${doc_folder} COMPONENT ${component})
endforeach()

if(TUMBO_WITH_QT)
  # The 32 px icon is desktop/tumbo.png (installed with the windows above); the other sizes are
  # rendered from the drawings by desktop/render-icons.
  foreach(size 16 48 64 128 256)
    install(FILES desktop/icons/${size}x${size}/tumbo.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT gui)
  endforeach()
  install(FILES desktop/tumbo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT gui)
endif()

# ---- The Debian packages

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tumbo)
set(CPACK_PACKAGE_VENDOR "Tumbo developers")
set(CPACK_PACKAGE_CONTACT "Tumbo developers <tumbo@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${tumbo_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies come from the binaries themselves, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TUMBO_PACKAGE_NAME tumbo)
set(CPACK_COMPONENT_TUMBO_DESCRIPTION
    "get files back out of the CHK files of a disk check
Tumbo recovers files from CHK files, the raw lost clusters that a disk check
saves as FOUND.000/FILE0000.CHK, FILE0001.CHK and so on, with no name, type or
length. It tells the type of the data by its first bytes, using a table of
signatures for 21 common file types, and copies the data into a folder of
your choice under the CHK file's name with the type's extension. The CHK
files themselves are only ever read.

New types are learned from a sample file (tumbo photo.png) or added to the
settings file by hand.

This package holds the program, which works in the terminal when there is no
display and can be driven from a script; the windows are in tumbo-gui.")

if(TUMBO_WITH_QT)
  set(CPACK_DEBIAN_GUI_PACKAGE_NAME tumbo-gui)
  set(CPACK_DEBIAN_TUMBO_PACKAGE_RECOMMENDS tumbo-gui)
  # tumbo-gui depends on tumbo of the same version: the program loads this module of its own build.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_COMPONENT_GUI_DEPENDS tumbo)
  set(CPACK_DEBIAN_GUI_PACKAGE_SECTION utils)
  set(CPACK_COMPONENT_GUI_DESCRIPTION
      "windows and desktop integration of Tumbo, a CHK file recovery tool
Tumbo recovers files from CHK files, the raw lost clusters that a disk check
saves as FOUND.000/FILE0000.CHK, with no name, type or length, by telling the
type of the data from its first bytes.

This package adds Tumbo's Qt windows (two folder choosers and a status window,
used whenever a display is available), its menu entry and icons, and the CHK
file type, so that file managers offer to open CHK files with Tumbo.")
endif()

include(CPack)
