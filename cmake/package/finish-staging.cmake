# Run by CPack over its staging tree before it packs it, doing what Debian's helpers would:
# programs stripped of their symbols and build notes, man pages and the changelog compressed
# without a timestamp in the gzip header (so that the package is reproducible).
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
foreach(file IN LISTS files)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_VELLUM_STRIP} --remove-section=.comment --remove-section=.note
                            --strip-unneeded ${file} COMMAND_ERROR_IS_FATAL ANY)
  elseif(file MATCHES "/share/man/.*[^z]$" OR file MATCHES "/share/doc/vellum/changelog$")
    execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
