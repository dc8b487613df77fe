# Man pages are installed compressed, as Debian's policy asks: gzip -n keeps the file's name and
# time out of the archive, so the same page always makes the same bytes.
find_program(QM_GZIP gzip REQUIRED)
function(qm_man_page page section)
  get_filename_component(name ${page} NAME)
  set(out ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND ${QM_GZIP} -9 -n -c ${page} > ${out} DEPENDS ${page} VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(man_${target} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
