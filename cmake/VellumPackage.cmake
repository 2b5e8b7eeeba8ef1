# The Debian package: CPack's DEB generator over everything `cmake --install` installs, with the
# version of project(). scripts/package builds it.

set(VELLUM_PACKAGE_MAINTAINER "Vellum developers <vellum@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(vellum_docdir ${CMAKE_INSTALL_DATADIR}/doc/vellum)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION ${vellum_docdir})
# A native package carries its changelog; the pre-build script compresses it with the man pages.
string(TIMESTAMP vellum_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/changelog DESTINATION ${vellum_docdir})

# The workbook writer opens libgsf and the index opens libpq with dlopen, so shlibdeps cannot see
# them: depend on the package holding each SONAME, as that package's shlibs file asks.
find_program(DPKG_QUERY dpkg-query)
function(vellum_soname_depends out soname library_dirs)
  set(depends "")
  if(DPKG_QUERY)
    find_library(runtime NAMES ${soname} PATHS ${library_dirs} NO_CACHE)
    if(runtime)
      file(REAL_PATH ${runtime} runtime)
      execute_process(COMMAND ${DPKG_QUERY} -S ${runtime} OUTPUT_VARIABLE owner
                      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REGEX REPLACE ":.*" "" owner_package "${owner}")
    endif()
    if(owner_package)
      execute_process(COMMAND ${DPKG_QUERY} --control-show ${owner_package} shlibs
                      OUTPUT_VARIABLE shlibs ERROR_QUIET)
      # "libgsf-1 114 libgsf-1-114 (>= 1.14.50)" for libgsf-1.so.114
      string(REGEX MATCH "^(.+)\\.so\\.([0-9.]+)$" soname_parts ${soname})
      string(REGEX MATCH "(^|\n)${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ([^\n]+)" line "${shlibs}")
      set(depends ${CMAKE_MATCH_2})
    endif()
  endif()
  if(NOT depends)
    message(STATUS "${soname}'s Debian package not found: the package will not depend on it")
  endif()
  set(${out} "${depends}" PARENT_SCOPE)
endfunction()
vellum_soname_depends(VELLUM_GSF_DEPENDS ${GSF_SONAME} "${GSF_LIBRARY_DIRS}")
vellum_soname_depends(VELLUM_PQ_DEPENDS ${PQ_SONAME} "${PQ_LIBRARY_DIRS}")
set(vellum_depends ${VELLUM_GSF_DEPENDS} ${VELLUM_PQ_DEPENDS})
list(JOIN vellum_depends ", " vellum_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellum)
set(CPACK_PACKAGE_VENDOR "The Vellum developers")
set(CPACK_PACKAGE_CONTACT ${VELLUM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lists the file facts of Inventor CAD documents")
# The synopsis comes first from CPACK_PACKAGE_DESCRIPTION_SUMMARY; lines stay within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vellum lists file-level facts of Inventor CAD documents (part files,
assemblies and drawings) in a table and saves that table as a report: a
pipe-delimited text file, an Excel 97-2003 workbook, CSV or JSON. It walks a
folder tree and lists every part file, or opens one assembly or drawing and
lists every document it references.
.
It reads the files itself and never changes them; no CAD software is needed.
The package holds the window program vellum; the command-line tool
vellum-report, which also checks the references of whole projects, for
scripts and file servers; and a thumbnailer that shows the pictures the
documents store of themselves in file managers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${vellum_depends}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package/finish-staging.cmake)
set(CPACK_VELLUM_STRIP ${CMAKE_STRIP})
include(CPack)
