# The Linux package: the executable into /usr/bin, a desktop entry and an
# icon, packed as a .deb by CPack (cpack -G DEB in the build folder).
set(_corvane_desktop "${CMAKE_BINARY_DIR}/generated/${CORVANE_APP_ID}.desktop")
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/corvane-board.desktop.in" "${_corvane_desktop}" @ONLY)
install(TARGETS corvane-board RUNTIME DESTINATION bin)
install(FILES "${_corvane_desktop}" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/corvane-board.svg"
  DESTINATION share/icons/hicolor/scalable/apps RENAME "${CORVANE_APP_ID}.svg")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-board)
set(CPACK_PACKAGE_VERSION "${CORVANE_VERSION}")
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CORVANE_PRODUCT_NAME}: meeting-room station for Corvane meetings")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvane <support@corvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The engine is started, not linked, so it is named here; the linked libraries
# (libsecret, libX11, Brotli, the C++ runtime) are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
