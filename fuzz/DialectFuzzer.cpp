// The dialect translation: any text as a statement for both engines. A refusal is a raised error; anything
// else (a crash, a sanitizer report, another exception) is a finding.
#include <cstdint>
#include <string>
#include <string_view>

#include "Dialect.h"
#include "com/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  for (auto engine : {ado::detail::Engine::SQLite, ado::detail::Engine::PostgreSQL}) {
    try {
      ado::detail::Statement st = ado::detail::Translate(sql, engine);
      std::string text = st.Sql();
      if (st.type == ado::detail::Statement::Type::Select && st.singleTable)
        ado::detail::AddHiddenColumns(st, {{"ID", "__ID"}});
      text = st.Sql();
      // What the translation wrote must translate again.
      (void)ado::detail::Translate(text, engine);
    } catch (const com::Error&) {
    }
  }
  return 0;
}
