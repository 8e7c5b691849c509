# The Windows installer: makensis (Debian's nsis) packs the built
# corvane-board.exe with packaging/windows/installer.nsi.in, filled in here
# with the product's name, version and application id.
#   cmake --build <windows build> --target corvane-installer
# writes <windows build>/corvane-board_<version>_x64-setup.exe. Not part of the
# default build, so a machine without nsis still builds and tests the program.
set(CORVANE_PUBLISHER "Corvane")
set(CORVANE_INSTALLER "${CMAKE_BINARY_DIR}/corvane-board_${CORVANE_VERSION}_x64-setup.exe")
set(_corvane_nsi "${CMAKE_BINARY_DIR}/generated/installer.nsi")
configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi.in" "${_corvane_nsi}" @ONLY)

find_program(CORVANE_MAKENSIS makensis)
if(CORVANE_MAKENSIS)
  # -WX: a warning (a misspelt setting, an unsafe output name) stops the build.
  set(_corvane_pack COMMAND "${CORVANE_MAKENSIS}" -V2 -WX "-DEXE=$<TARGET_FILE:corvane-board>"
    "-DOUTFILE=${CORVANE_INSTALLER}" "${_corvane_nsi}")
else()
  set(_corvane_pack COMMAND "${CMAKE_COMMAND}" -E echo "makensis not found: install the nsis package"
    COMMAND "${CMAKE_COMMAND}" -E false)
endif()
add_custom_command(OUTPUT "${CORVANE_INSTALLER}" ${_corvane_pack}
  DEPENDS corvane-board "${_corvane_nsi}"
  COMMENT "Packing the Windows installer"
  VERBATIM)
add_custom_target(corvane-installer DEPENDS "${CORVANE_INSTALLER}")
