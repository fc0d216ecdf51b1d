# The Debian package: `cpack -G DEB` in the build folder (or scripts/package)
# packs what `cmake --install` puts under /usr. Library dependencies are
# computed from the programs by dpkg-shlibdeps (Debian's dpkg-dev).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keldo-lite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Keldo")
set(CPACK_PACKAGE_CONTACT "Keldo Lite developers <keldo-lite@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client for a personal cloud storage service")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Keldo Lite uploads, downloads, moves and shares the files and folders of\n"
  "a personal cloud storage account, with transfers that can be paused and\n"
  "retried. The package holds the desktop client, its updater and the\n"
  "command-line companion keldo. Updates of an installed package come from\n"
  "the package manager.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Text baked into the windows is Chinese; without these fonts it shows as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")

include(CPack)
