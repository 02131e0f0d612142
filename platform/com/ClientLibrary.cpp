/*
 * Keeps one entry per named file, in the given order, and reports the first non-empty error among
 * them, or "" when none has one.
 */
#include "com/ClientLibrary.h"

namespace com {

ClientLibrary::ClientLibrary(std::initializer_list<const char*> files) {
  files_.reserve(files.size());
  for (const char* f : files) files_.emplace_back(f);
}

std::string ClientLibrary::Error() const {
  for (const auto& f : files_)
    if (!f.Error().empty()) return f.Error();
  return {};
}

}  // namespace com
