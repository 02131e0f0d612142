// "VylCommon.User": user codes, locales and the users of a business partner, from the common database (see
// Suite/UserSetup.h).
#include "Suite/User.h"

#include <memory>

#include "CommonDatabase.h"
#include "SqlText.h"
#include "SuiteClasses.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

// Names this data in the error raised when the common database is not installed.
const char* const kWhat = "The users";

class User final : public IUser {
 public:
  ZEQO_VYLCOMMON_USER_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kUserSource; }
  ZEQO_DISPATCH_TABLE(User, ZEQO_VYLCOMMON_USER_MEMBERS)

 private:
  // The one column of the user's row; an unknown user fails with 5.
  static Variant Column(const char* column, const std::string& userId) {
    // Every lookup opens and closes its own connection.
    auto cn = ado::Connection::New();
    cn->Open(Variant(CommonDatabase(kUserSource, kWhat)));
    auto rs = ado::Recordset::New();
    // The column name is inserted as given. Only the user id is quoted, so callers pass fixed
    // column names.
    rs->Open(Variant(std::string("SELECT ") + column + " FROM VYLUSER WHERE USERID = " + SqlText(userId)),
             Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
    const bool found = !rs->EOF_();
    Variant value = found ? rs->FieldValue(0) : Variant();
    rs->Close();
    cn->Close();
    // The error is raised only after the recordset and connection are closed.
    if (!found) com::Raise(com::err::InvalidCall, kUserSource, "The user \"" + userId + "\" is not known");
    return value;
  }
};

// The dictionary is keyed 1, 2, 3 and so on, in USERID order. For example, users "a" and "b" give
// {1: "a", 2: "b"}. A partner with no users gives an empty dictionary, not an error.
com::DictionaryPtr User::GetPartnerUsers(int32_t i_lPartnerId) {
  ZEQO_CALL_SCOPE;
  auto users = com::Dictionary::New();
  auto cn = ado::Connection::New();
  cn->Open(Variant(CommonDatabase(kUserSource, kWhat)));
  auto rs = ado::Recordset::New();
  rs->Open(Variant("SELECT USERID FROM VYLUSER WHERE BUSINESSPARTNERID = " + std::to_string(i_lPartnerId) +
                   " ORDER BY USERID"),
           Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
  for (int32_t item = 1; !rs->EOF_(); ++item, rs->MoveNext()) users->Add(Variant(item), rs->FieldValue(0));
  rs->Close();
  cn->Close();
  return users;
}

std::string User::GetUserCode(const std::string& i_sUserId) {
  ZEQO_CALL_SCOPE;
  // An unknown user raises InvalidCall through Column.
  return Column("USERCODE", i_sUserId).ToString();
}

int32_t User::GetLocaleForUser(const std::string& i_sUserId) {
  ZEQO_CALL_SCOPE;
  // The stored LOCALEID is returned as a Long, and an unknown user raises InvalidCall.
  return Column("LOCALEID", i_sUserId).ToLong();
}

com::ObjectPtr NewUser() { return std::make_shared<User>(); }

const ClassRegistration kRegistration{{"VylCommon.User", "User", mts::TxAttribute::None, &NewUser}};

}  // namespace

}  // namespace suite
