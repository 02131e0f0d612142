# cpack (in the build folder, after the build): a Debian package of what cmake --install lays down, under
# /opt/zeqo so that the prefix stays whole and relocatable as the install rules make it. Its dependencies are
# found by dpkg-shlibdeps: on the packaged programs and libraries for what they link, and on a program linked
# against the libraries the runtime opens when first used (tools/install, run from PackageDepends.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeqo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zeqo maintainers <zeqo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Contract-management back end: component libraries, the command-line host zeqo and the alerter service")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/zeqo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_ZEQO_OPENED_LIBRARIES ${CMAKE_BINARY_DIR}/tools/install/zeqo_opened_libraries)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake)
# Only the binary package: the source is the repository.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
