# Read by cpack before it packs: a Debian package built from a tree configured
# for /usr/local would install into /usr/local and name /usr/local paths in
# the program and its service units.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package needs a tree configured with "
    "-DCMAKE_INSTALL_PREFIX=/usr (this one has ${CPACK_PACKAGING_INSTALL_PREFIX}); "
    "scripts/build-deb.sh does that.")
endif()
