/*
 * Reads and writes the membership directory's user rows through ADO connection and recordset
 * objects created by name. DirectoryConnectionString takes the connection string from the
 * configuration snapshot. FindMember opens a connection, reads the user's row and then the user's
 * types. CreateMembershipSchema adds the two tables if they are missing, and AddMembershipUser
 * replaces a user's rows with deletes followed by inserts. OpenConnection and Reader close their
 * objects in their destructors, and every value reaches the SQL text through TextLiteral or
 * LongLiteral.
 */
#include "MembershipStore.h"

#include <algorithm>
#include <vector>

#include "ConfigFile.h"
#include "SqlLiteral.h"
#include "VylenorFramework/Errors.h"
#include "VylenorFramework/Setup.h"
#include "com/Registry.h"

using com::Variant;

namespace vylenor {

namespace {

// These go to Recordset Open as its cursor and lock arguments, and kStateOpen is compared with the
// State property of both wrappers.
constexpr int32_t kForwardOnly = 0;
constexpr int32_t kReadOnly = 1;
constexpr int32_t kStateOpen = 1;

// Both statements use IF NOT EXISTS, so running schema creation again keeps existing tables and
// their rows.
const char* const kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS VYLMEMBERUSER (USERID VARCHAR(255) NOT NULL, EMAILADDRESS VARCHAR(255), "
    "FIRSTNAME VARCHAR(255), LASTNAME VARCHAR(255), LOCALEID INTEGER, LANGUAGEID INTEGER, "
    "EMPLOYEENUMBER VARCHAR(255), PRIMARY KEY (USERID))",
    "CREATE TABLE IF NOT EXISTS VYLMEMBERUSERTYPE (USERID VARCHAR(255) NOT NULL, USERTYPE INTEGER NOT NULL, "
    "PRIMARY KEY (USERID, USERTYPE))",
};

Variant Call(const com::ObjectPtr& o, const char* member, std::initializer_list<Variant> args = {}) {
  return com::CallMethod(o, member, args);
}

// An open connection that is closed on every path.
class OpenConnection {
 public:
  explicit OpenConnection(const std::string& connectionString) : cn_(com::CreateObject("ADODB.Connection")) {
    Call(cn_, "Open", {Variant(connectionString)});
  }
  ~OpenConnection() {
    // State is checked so that a closed object is not closed again, and errors are swallowed
    // because a destructor that throws during unwinding ends the program.
    try {
      if (com::GetProperty(cn_, "State").ToLong() == kStateOpen) Call(cn_, "Close");
    } catch (...) {}
  }
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
  const com::ObjectPtr& get() const { return cn_; }
  void Execute(const std::string& sql) { Call(cn_, "Execute", {Variant(sql)}); }

 private:
  com::ObjectPtr cn_;
};

class Reader {
 public:
  // The recordset uses cn's connection, so a Reader must be destroyed before its OpenConnection;
  // in FindMember it is declared after cn for that reason.
  Reader(const OpenConnection& cn, const std::string& sql) : rs_(com::CreateObject("ADODB.Recordset")) {
    Call(rs_, "Open", {Variant(sql), Variant(cn.get()), Variant(kForwardOnly), Variant(kReadOnly)});
  }
  ~Reader() {
    try {
      if (com::GetProperty(rs_, "State").ToLong() == kStateOpen) Call(rs_, "Close");
    } catch (...) {}
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  bool AtEnd() { return com::GetProperty(rs_, "EOF").ToBool(); }
  void Next() { Call(rs_, "MoveNext"); }
  Variant Value(const char* field) {
    return com::GetProperty(com::GetProperty(rs_, "Fields", {Variant(field)}).ToObject(), "Value");
  }
  std::string Text(const char* field) {
    Variant v = Value(field);
    // A NULL column reads as an empty string, so callers cannot tell NULL from empty text.
    return v.IsNull() ? std::string() : v.ToString();
  }

 private:
  com::ObjectPtr rs_;
};

// Empty text is written as NULL, which Reader::Text reads back as empty text again.
std::string NullableText(const std::string& s) { return s.empty() ? "NULL" : TextLiteral(s); }

}  // namespace

std::string DirectoryConnectionString() {
  auto data = LoadConfiguration();
  const Application* app = data->FindApplication("VylServer");
  if (app) {
    // Connection strings are keyed in lower case, so the lookup uses the lower-case form of
    // "Tircom".
    auto it = app->connectionStrings.find("tircom");
    if (it != app->connectionStrings.end()) return it->second;
  }
  com::Raise(err::NotConfigured, kMembershipSource,
             "The membership directory needs the connection string \"Tircom\" of the application \"VylServer\" in \"" +
                 data->path + "\"");
}

std::optional<MemberRecord> FindMember(const std::string& connectionString, const std::string& userId) {
  try {
    OpenConnection cn(connectionString);
    // The identifier is quoted once and the same literal is used in both queries.
    std::string key = TextLiteral(userId);
    MemberRecord m;
    {
      Reader rs(cn,
                "SELECT USERID, EMAILADDRESS, FIRSTNAME, LASTNAME, LOCALEID, LANGUAGEID, EMPLOYEENUMBER "
                "FROM VYLMEMBERUSER WHERE USERID=" +
                    key);
      // When no user row exists, nullopt is returned and the type table is never queried.
      if (rs.AtEnd()) return std::nullopt;
      m.userId = rs.Text("USERID");
      m.emailAddress = rs.Text("EMAILADDRESS");
      m.firstName = rs.Text("FIRSTNAME");
      m.lastName = rs.Text("LASTNAME");
      m.localeId = rs.Text("LOCALEID");
      Variant language = rs.Value("LANGUAGEID");
      // A NULL language becomes 0, the same value as MemberRecord's default.
      m.languageId = language.IsNull() ? 0 : language.ToLong();
      m.employeeNumber = rs.Text("EMPLOYEENUMBER");
    }
    Reader types(cn, "SELECT USERTYPE FROM VYLMEMBERUSERTYPE WHERE USERID=" + key + " ORDER BY USERTYPE");
    // ORDER BY keeps userTypes ascending, for example {1, 3}.
    for (; !types.AtEnd(); types.Next()) m.userTypes.push_back(types.Value("USERTYPE").ToLong());
    return m;
  } catch (const com::Error& e) {
    com::Raise(err::DirectoryUnavailable, kMembershipSource,
               "The membership directory cannot be read: " + e.Description());
  }
}

void CreateMembershipSchema(const std::string& connectionString) {
  OpenConnection cn(connectionString);
  for (const char* sql : kCreateStatements) cn.Execute(sql);
}

void AddMembershipUser(const std::string& connectionString, const MemberUser& user) {
  if (user.userId.empty()) com::Raise(com::err::InvalidCall, kMembershipSource, "A directory user needs an identifier");
  // Every literal is built before the first statement runs, so a value that cannot be written changes nothing.
  std::string key = TextLiteral(user.userId);
  // Type rows are deleted before the user row, so any existing user is fully replaced.
  std::vector<std::string> statements{
      "DELETE FROM VYLMEMBERUSERTYPE WHERE USERID=" + key, "DELETE FROM VYLMEMBERUSER WHERE USERID=" + key,
      "INSERT INTO VYLMEMBERUSER (USERID, EMAILADDRESS, FIRSTNAME, LASTNAME, LOCALEID, LANGUAGEID, EMPLOYEENUMBER) "
      "VALUES (" +
          key + "," + NullableText(user.emailAddress) + "," + NullableText(user.firstName) + "," +
          NullableText(user.lastName) + "," + LongLiteral(user.localeId) + "," + LongLiteral(user.languageId) + "," +
          NullableText(user.employeeNumber) + ")"};
  // Sorting and removing duplicates keeps the inserts within the (USERID, USERTYPE) primary key:
  // {3, 1, 3} becomes {1, 3}, which gives two inserts.
  std::vector<int32_t> types = user.userTypes;
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  for (int32_t t : types)
    statements.push_back("INSERT INTO VYLMEMBERUSERTYPE (USERID, USERTYPE) VALUES (" + key + "," + LongLiteral(t) +
                         ")");
  OpenConnection cn(connectionString);
  // Statements run in order on one connection; if one raises, the earlier ones have already run
  // and the later ones do not.
  for (auto& sql : statements) cn.Execute(sql);
}

}  // namespace vylenor
