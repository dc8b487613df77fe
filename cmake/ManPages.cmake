# Man pages and the changelog are installed compressed, as Debian's policy asks: gzip -n keeps
# the file's name and time out of the archive, so the same text always makes the same bytes.
find_program(QM_GZIP gzip REQUIRED)
function(qm_gzip source name destination)
  set(out ${PROJECT_BINARY_DIR}/gz/${destination}/${name})
  add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/gz/${destination}
                     COMMAND ${QM_GZIP} -9 -n -c ${source} > ${out} DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER ${destination}/${name} target)
  add_custom_target(gz_${target} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${destination})
endfunction()
function(qm_man_page page section)
  get_filename_component(name ${page} NAME)
  qm_gzip(${page} ${name}.gz ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
