# The documents that name every format the program analyses, made from templates by a
# build-time helper that reads the dispatch table: the desktop entry's MimeType, the list
# in the manual page's description and the help page's list of audio files. A new format
# then needs no edit to them. The help folder is made whole in the build folder (its other
# pages and the style sheet copied), so that the desktop application run from the build
# folder opens the same pages as an installed one.

add_executable(vellicor_format_lists ${CMAKE_SOURCE_DIR}/cmake/FormatLists.cpp)
target_link_libraries(vellicor_format_lists PRIVATE vellicor_engine)

set(VELLICOR_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/generated/vellicor.desktop)
set(VELLICOR_MANUAL_INCLUDE ${CMAKE_BINARY_DIR}/generated/vellicor.h2m)
set(VELLICOR_HELP_FOLDER ${CMAKE_BINARY_DIR}/help)

set(format_documents)
function(vellicor_format_document template output)
  add_custom_command(OUTPUT ${output}
    COMMAND vellicor_format_lists ${CMAKE_SOURCE_DIR}/${template} ${output}
    DEPENDS vellicor_format_lists ${CMAKE_SOURCE_DIR}/${template}
    COMMENT "Filling ${template} with the formats" VERBATIM)
  set(format_documents ${format_documents} ${output} PARENT_SCOPE)
endfunction()
vellicor_format_document(resources/vellicor.desktop.in ${VELLICOR_DESKTOP_ENTRY})
vellicor_format_document(resources/vellicor.h2m.in ${VELLICOR_MANUAL_INCLUDE})
vellicor_format_document(resources/help/VellicorHelp.html.in
                         ${VELLICOR_HELP_FOLDER}/VellicorHelp.html)

file(GLOB help_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/help/*)
foreach(file ${help_files})
  get_filename_component(name ${file} NAME)
  if(NOT name MATCHES "\\.in$")
    add_custom_command(OUTPUT ${VELLICOR_HELP_FOLDER}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${VELLICOR_HELP_FOLDER}/${name}
      DEPENDS ${file} VERBATIM)
    list(APPEND format_documents ${VELLICOR_HELP_FOLDER}/${name})
  endif()
endforeach()

add_custom_target(vellicor_format_documents ALL DEPENDS ${format_documents})
