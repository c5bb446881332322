# Where `cmake --install` puts the launcher, its helpers and its desktop files, under the usual
# prefixes. The launcher starts the script host found beside it, so both live in a folder of
# their own; the command on the PATH is a link to the launcher there.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseDate.cmake)
set(CORVANE_PRIVATE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/corvane)
# The AppStream component id, in reverse-DNS form under the operator's domain. The id of older
# packages, "corvane", stays among the ones it provides.
set(CORVANE_APPSTREAM_ID "example.corvane.launcher"
    CACHE STRING "AppStream component id: the operator's domain reversed, then the program")

install(TARGETS corvane-patch corvane-publish corvane-sign corvane-host
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET corvane)
  install(TARGETS corvane corvane-scripthost RUNTIME DESTINATION ${CORVANE_PRIVATE_DIR})
  file(RELATIVE_PATH _launcher_from_bin /${CMAKE_INSTALL_BINDIR} /${CORVANE_PRIVATE_DIR}/corvane)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  file(CREATE_LINK ${_launcher_from_bin} ${CMAKE_BINARY_DIR}/packaging/corvane SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/corvane DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(FILES ${CMAKE_SOURCE_DIR}/packaging/corvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  corvane_release_date(CORVANE_RELEASE_DAY "%Y-%m-%d")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/packaging/${CORVANE_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${CORVANE_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icon/corvane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME corvane)
endif()

# A manual page for each program on the PATH, made from its --help when it is installed, with the
# sections --help leaves out (environment, files, exit status) from packaging/man/.
find_program(CORVANE_HELP2MAN help2man REQUIRED)
function(corvane_install_manual_page target summary)
  install(CODE "set(CORVANE_MAN_PROGRAM \"$<TARGET_FILE:${target}>\")
                set(CORVANE_MAN_SUMMARY \"${summary}\")
                set(CORVANE_MAN_SECTIONS \"${CMAKE_SOURCE_DIR}/packaging/man/${target}.h2m\")
                set(CORVANE_MAN_EPOCH \"${CORVANE_RELEASE_EPOCH}\")
                set(CORVANE_MAN_FOLDER \"${CMAKE_BINARY_DIR}/packaging\")
                set(CORVANE_MAN_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")")
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/InstallManualPage.cmake)
endfunction()
corvane_install_manual_page(corvane-patch "check and repair a game client folder without a window")
corvane_install_manual_page(corvane-publish "publish a game client tree as a server folder")
corvane_install_manual_page(corvane-sign "make the publisher's key and sign launcher files and lists")
corvane_install_manual_page(corvane-host "check a distribution host folder as the launcher reads it")
if(TARGET corvane)
  corvane_install_manual_page(corvane "launcher and patcher of an online game")
endif()

# The package's own papers: its copyright and a changelog, compressed as Debian expects them.
set(CORVANE_PACKAGE_MAINTAINER "Corvane developers <developers@corvane.example>"
    CACHE STRING "maintainer of the Debian package: name <address>")
corvane_release_date(CORVANE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
               @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
                RESULT_VARIABLE _gzip_result)
if(NOT _gzip_result EQUAL 0)
  message(FATAL_ERROR "cannot compress the package's changelog")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)
