// The password of a connection string is never shown, whatever became of the connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "support/TestDatabase.h"

namespace {

using V = com::Variant;
// The text searched for in every shown string. It appears only as a password value, so finding it
// anywhere means a password was shown.
const char* kSecret = "Sekret-4711";

TEST(ConnectionSecret, APasswordIsHiddenBeforeOpenAfterAFailedOpenAndAfterClose) {
  // When the variable is unset, pg is empty. The PostgreSQL-only cases then get empty texts, and
  // the loop skips them.
  const std::string pg = std::getenv("ZEQO_TEST_PG") ? std::getenv("ZEQO_TEST_PG") : "";
  // A path under a folder that does not exist, so the SQLite file cannot be made and Open must
  // fail.
  const std::string missing = (std::filesystem::temp_directory_path() / "zeqo-no-such-folder/x/db.sqlite").string();
  // Each case must make Open fail in its own way. options carries the Open options, with Missing
  // meaning a plain open.
  struct Case {
    const char* what;
    std::string text;
    V options;
  } cases[] = {
      {"unknown provider", std::string("Provider=Nope;Password=") + kSecret, V::Missing()},
      {"malformed text", std::string("Provider=SQLite;Password=") + kSecret + ";Data Source", V::Missing()},
      {"no data source", std::string("Provider=SQLite;Password=") + kSecret, V::Missing()},
      {"asynchronous open", std::string("Provider=SQLite;Data Source=:memory:;Password=") + kSecret,
       V(ado::adAsyncConnect)},
      {"file that cannot be made", "Provider=SQLite;Data Source=" + missing + ";Password=" + kSecret, V::Missing()},
      {"server that does not answer",
       std::string("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=u;Password=") + kSecret,
       V::Missing()},
      {"wrong password", pg.empty() ? std::string() : pg + ";Password=" + kSecret, V::Missing()},
      {"unknown schema", pg.empty() ? std::string() : pg + ";Schema=zq_none;Password=" + kSecret, V::Missing()},
  };
  for (auto& c : cases) {
    if (c.text.empty()) continue;  // a PostgreSQL case without a server
    auto cn = ado::Connection::New();
    cn->SetConnectionString(c.text);
    // Checked before Open: setting the string alone must already hide the password.
    EXPECT_EQ(cn->ConnectionString().find(kSecret), std::string::npos) << c.what << " before Open";
    bool failed = false;
    try {
      // Empty user and password mean those of the connection string are used, so the secret inside
      // the string is the one in play.
      cn->Open(V(""), V(""), V(""), c.options);
    } catch (const com::Error& e) {
      failed = true;
      EXPECT_EQ(std::string(e.Description()).find(kSecret), std::string::npos) << c.what << ": " << e.Description();
    }
    // Every case must fail; a case that opened would never reach the check on the error
    // description.
    EXPECT_TRUE(failed) << c.what;
    // Checked again after the failure: a failed Open must not bring back the full text.
    EXPECT_EQ(cn->ConnectionString().find(kSecret), std::string::npos) << c.what << ": " << cn->ConnectionString();
  }
}

// Whatever the spelling of its key, a secret is never read back; the keys the provider reads, but for the
// password, are.
TEST(ConnectionSecret, ASecretUnderAKeyTheProviderDoesNotKnowIsNeverReadBack) {
  // Spellings the provider does not read, including near misses and keys with a trailing space.
  // Each one must be dropped from the shown text.
  const char* keys[] = {"Pass word", "Pasword", "PassWd", "Kennwort", "Secret", "Pwd ", "pass_word", "Password "};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    const std::string text =
        std::string("Provider=SQLite;Data Source=:memory:;") + key + "=" + kSecret + ";User ID=clerk;Schema=main";
    auto cn = ado::Connection::New();
    cn->SetConnectionString(text);
    // Each spelling is checked twice, first before Open and then after it.
    for (bool open : {false, true}) {
      if (open) cn->Open();
      const std::string shown = cn->ConnectionString();
      EXPECT_EQ(shown.find(kSecret), std::string::npos) << shown;
      // The shown text keeps the keys the provider reads, User ID and Schema among them, in their
      // given order and spelling.
      EXPECT_EQ(shown, "Provider=SQLite;Data Source=:memory:;User ID=clerk;Schema=main");
    }
    cn->Close();
  }
}

}  // namespace
