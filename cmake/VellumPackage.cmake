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

# The workbook writer opens libgsf with dlopen, so shlibdeps cannot see it: depend on the package
# holding that SONAME, as that package's shlibs file asks.
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY)
  find_library(gsf_runtime NAMES ${GSF_SONAME} PATHS ${GSF_LIBRARY_DIRS} NO_CACHE)
  if(gsf_runtime)
    file(REAL_PATH ${gsf_runtime} gsf_runtime)
    execute_process(COMMAND ${DPKG_QUERY} -S ${gsf_runtime} OUTPUT_VARIABLE gsf_owner
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE ":.*" "" gsf_package "${gsf_owner}")
  endif()
  if(gsf_package)
    execute_process(COMMAND ${DPKG_QUERY} --control-show ${gsf_package} shlibs
                    OUTPUT_VARIABLE gsf_shlibs ERROR_QUIET)
    # "libgsf-1 114 libgsf-1-114 (>= 1.14.50)" for libgsf-1.so.114
    string(REGEX MATCH "^(.+)\\.so\\.([0-9.]+)$" soname_parts ${GSF_SONAME})
    string(REGEX MATCH "(^|\n)${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ([^\n]+)" gsf_line "${gsf_shlibs}")
    set(VELLUM_GSF_DEPENDS ${CMAKE_MATCH_2})
  endif()
endif()
if(NOT VELLUM_GSF_DEPENDS)
  message(STATUS "libgsf's Debian package not found: the package will not depend on it")
endif()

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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VELLUM_GSF_DEPENDS}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package/finish-staging.cmake)
set(CPACK_VELLUM_STRIP ${CMAKE_STRIP})
include(CPack)
