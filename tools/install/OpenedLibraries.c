/* Never installed or run: linked against every library the runtime opens by name when first used (libsqlite3,
   libpq, libcurl, GMime, ICU: the sonames given to com::LoadClientLibrary in platform/ado, platform/curl,
   platform/cdo, platform/nls), so that cpack finds the packages a deployment needs for them with dpkg-shlibdeps
   (cmake/PackageDepends.cmake). A library added there is added here. */
int main(void) { return 0; }
