// What a component library shows the loader: its four entry points and nothing else, so no test hook or
// compiled-in template of one library can bind another's calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "support/Installation.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& file) {
  std::set<std::string> names;
  FILE* p = ::popen(("nm -D --defined-only --format=posix '" + file + "'").c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.insert(name);
  }
  EXPECT_EQ(::pclose(p), 0) << file;
  return names;
}

TEST(Exports, EveryComponentLibraryExportsItsFourEntryPointsOnly) {
  const std::set<std::string> entryPoints{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                          "DllUnregisterServer"};
  const auto libraries = zeqo::test::TestLibraries();
  ASSERT_FALSE(libraries.empty());
  for (const auto& file : libraries) EXPECT_EQ(DefinedDynamicSymbols(file), entryPoints) << file;
}

}  // namespace
