# Read by cpack before it makes the package: the packages of the libraries the runtime opens by name when first
# used (the database clients, libcurl, GMime, ICU), which no packaged file links and dpkg-shlibdeps so cannot
# see there. It is asked about a program linked against exactly those; libc6 is left to the packaged files.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT EXISTS "${CPACK_ZEQO_OPENED_LIBRARIES}")
    message(FATAL_ERROR "${CPACK_ZEQO_OPENED_LIBRARIES} is not built: build the tree before cpack")
  endif()
  # dpkg-shlibdeps wants to run in a source package's folder.
  set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/opened-libraries")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps -O "-e${CPACK_ZEQO_OPENED_LIBRARIES}" WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps on ${CPACK_ZEQO_OPENED_LIBRARIES} failed: ${err}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" out "${out}")
  string(REPLACE ", " ";" depends "${out}")
  list(FILTER depends EXCLUDE REGEX "^libc6 ")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${depends})
endif()
