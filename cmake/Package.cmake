# `cpack` in the build folder makes a Debian package of what cmake/Install.cmake installs.
# Depends: the libraries the binaries link, found by dpkg-shlibdeps. The plugins that Qt loads
# at run time ship in those same packages: the X11 platform in libqt6gui6, the SVG icon engine in
# libqt6svg6, the web engine's helper process in libqt6webenginecore6-bin.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${CORVANE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_PACKAGE_MAINTAINER})
# Not "games": that section is for the games themselves, installed under /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A game client made for Windows starts through Wine, and the operator's client is one. Wine's
# own package puts `wine` on PATH; its 64-bit part alone (wine64) does not, and cannot run a
# 32-bit client, so that is what apt installs along by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher and patcher of an online game")
# The summary above is the first line; CPack indents these paragraphs as Debian wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Corvane starts an online game and keeps its client up to date: the
player picks a server and a language, reads the news, checks the client
folder against the server's patch list, repairs what differs and starts
the game.

The package also holds corvane-patch, the same patcher on the command
line for machines without a display, and the operator's tools that
publish, sign and check a distribution host.")
include(CPack)
