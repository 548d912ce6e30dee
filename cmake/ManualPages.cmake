# The manual pages, gzipped as Debian installs them, dated as the release in their footer.
# vellicor.1 is made by help2man from `vellicor scan --help`, so it lists every option and
# setting the program has.

include(GNUInstallDirs)

# Installs build/PAGE gzipped; a rule of the caller makes build/PAGE.
function(vellicor_install_manpage page)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/${page} VERBATIM)
  string(MAKE_C_IDENTIFIER ${page} target)
  add_custom_target(manpage_${target} ALL DEPENDS ${CMAKE_BINARY_DIR}/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

find_program(HELP2MAN help2man)
if(HELP2MAN)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/vellicor.1
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VELLICOR_DATE_EPOCH}
            ${HELP2MAN} --no-info --section=1 "--help-option=scan --help"
            "--version-string=vellicor ${PROJECT_VERSION}"
            --include=${VELLICOR_MANUAL_INCLUDE}
            --output=${CMAKE_BINARY_DIR}/vellicor.1 $<TARGET_FILE:vellicor>
    DEPENDS vellicor ${VELLICOR_MANUAL_INCLUDE}
    COMMENT "Making the manual page vellicor.1" VERBATIM)
  vellicor_install_manpage(vellicor.1)
else()
  message(WARNING "help2man not found: no manual page (scripts/setup.sh installs it)")
endif()

if(TARGET vellicor-gui)
  string(TIMESTAMP VELLICOR_MANPAGE_DATE "%B %Y" UTC)
  configure_file(${CMAKE_SOURCE_DIR}/resources/vellicor-gui.1.in
                 ${CMAKE_BINARY_DIR}/vellicor-gui.1 @ONLY)
  vellicor_install_manpage(vellicor-gui.1)
endif()
