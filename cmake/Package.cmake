# The Debian package: cpack -G DEB in a Release tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/build-deb.sh does both) gives
# brindle_<version>_<arch>.deb with everything `cmake --install` installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brindle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Brindle developers")
set(CPACK_PACKAGE_CONTACT "The Brindle developers <brindle@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TOC bot that greets buddies when they sign on")
set(CPACK_PACKAGE_DESCRIPTION
  "Brindle logs a bot screen name in to a TOC instant-messaging server, loads
the buddy list the server stores for it and follows the buddies' presence.
Whenever a listed buddy signs on, it sends one preset message to a screen
name of your choice, optionally with a sound.

It runs with a window on a desktop (the buddy list can be edited there and
is stored back on the server), or without a display as a systemd service.")
# The paths compiled into the program (its data folder, the units' ExecStart)
# are those of the configured prefix, so the package installs there too.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BRINDLE_HOMEPAGE})
# Libraries from the program itself (dpkg-shlibdeps). The sound is played
# through libpulse, so it needs a PulseAudio-protocol sound server, which the
# package cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageCheck.cmake)
include(CPack)
