// The loader of the client libraries opened on first use: the entry points by name, and the first reason a
// table cannot be filled, as the layers report it.
#include "com/ClientLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

struct ZlibLibrary {
  ZEQO_LIBRARY_ENTRY(zlibVersion)
  ZEQO_LIBRARY_ENTRY(crc32)
};

TEST(ClientLibrary, FillsTheTableOrSaysWhatIsMissing) {
  const struct {
    std::initializer_list<const char*> files;
    const char* name;  // looked up in the last file for crc32
    std::string error;  // empty: the table is filled; else what the error starts with
  } cases[] = {
      {{"libz.so.1"}, "crc32", ""},
      {{"libz.so.1"}, "zeqo_no_such_entry", "libz.so.1 has no zeqo_no_such_entry"},
      {{"libzeqo-missing.so.0"}, "crc32", "libzeqo-missing.so.0"},
      // The first file's reason comes first, although the second lacks a name too.
      {{"libzeqo-missing.so.0", "libz.so.1"}, "zeqo_no_such_entry", "libzeqo-missing.so.0"},
  };
  for (const auto& c : cases) {
    const auto loaded = com::LoadClientLibrary<ZlibLibrary>(c.files, [&](com::ClientLibrary& lib, ZlibLibrary& api) {
      const size_t last = c.files.size() - 1;
      ZEQO_LIBRARY_BIND_IN(last, zlibVersion)
      lib.Bind(last, api.crc32, c.name);
    });
    if (c.error.empty()) {
      EXPECT_EQ(loaded.error, "");
      ASSERT_NE(loaded.api.zlibVersion, nullptr);
      ASSERT_NE(loaded.api.crc32, nullptr);
      EXPECT_EQ(loaded.api.zlibVersion()[0], ZLIB_VERSION[0]);
      EXPECT_EQ(loaded.api.crc32(0, reinterpret_cast<const Bytef*>("abc"), 3), 0x352441c2u);
    } else {
      EXPECT_EQ(loaded.error.rfind(c.error, 0), 0u) << loaded.error;
    }
  }
}

}  // namespace
