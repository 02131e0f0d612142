// "Vylenor.ReferentialChecker": whether a master row exists, from the masters' tables of the common database
// (see Suite/ReferentialCheckerSetup.h).
#include "Suite/ReferentialChecker.h"

#include <memory>
#include <string>

#include "CommonDatabase.h"
#include "SqlText.h"
#include "SuiteClasses.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

// The masters the checker knows: owning component, key name, table, and whether the key is text.
struct Master {
  const char* progId;
  const char* key;
  const char* table;
  // This flag decides how a value is written into the WHERE clause: text keys are quoted through
  // SqlText, and all other keys are written as a number from ToLong.
  bool text;
};
// Entries are looked up by the pair of component and key name. For example, "VylCommon.User" with
// "OFFICEDESCRIPTION" selects VYLOFFICE with a quoted value.
constexpr Master kMasters[] = {
    {"Draxil.Product", "PRODUCTID", "DRAXILPRODUCT", false},
    {"VylCommon.User", "OFFICEDESCRIPTION", "VYLOFFICE", true},
    {"VylCommon.BusinessPartner", "ADDRESSID", "VYLADDRESS", false},
};

[[noreturn]] void BadArgument(const std::string& text) {
  com::Raise(com::err::InvalidCall, kReferentialCheckerSource, text);
}

class ReferentialChecker final : public IReferentialChecker {
 public:
  ZEQO_VYLENOR_REFERENTIALCHECKER_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kReferentialCheckerSource; }
  ZEQO_DISPATCH_TABLE(ReferentialChecker, ZEQO_VYLENOR_REFERENTIALCHECKER_MEMBERS)
};

// The second argument is not read. Keys and values are paired by index. Each key must be a master
// key of the named component, and the comparison is case-sensitive. The table is set from each
// key's master in turn, so the query uses the table of the last key.
bool ReferentialChecker::CheckReferenceExists(Variant& i_sProgId, Variant&, Variant& i_aKeys, Variant& i_aValues) {
  ZEQO_CALL_SCOPE;
  const std::string progId = i_sProgId.ToString();
  // Requiring a non-empty array guarantees the loop sets the table before it is used in the query.
  if (!i_aKeys.IsArray() || !i_aValues.IsArray() || i_aKeys.Arr().Dims() != 1 || i_aValues.Arr().Dims() != 1 ||
      i_aKeys.Arr().LBound() != i_aValues.Arr().LBound() || i_aKeys.Arr().UBound() != i_aValues.Arr().UBound() ||
      i_aKeys.Arr().Count() == 0)
    BadArgument("The keys and values of CheckReferenceExists must be one-dimensional arrays of equal bounds");
  const com::SafeArray& keys = i_aKeys.Arr();
  const com::SafeArray& values = i_aValues.Arr();
  const char* table = nullptr;
  std::string where;
  for (int32_t i = keys.LBound(); i <= keys.UBound(); ++i) {
    const std::string key = keys.At(i).ToString();
    const Master* m = nullptr;
    for (const Master& x : kMasters)
      if (progId == x.progId && key == x.key) m = &x;
    if (!m) BadArgument("\"" + progId + "\" has no master with the key \"" + key + "\"");
    table = m->table;
    const Variant& v = values.At(i);
    // A Null or Empty value returns false at once, before any connection is opened.
    if (v.IsNull() || v.IsEmpty()) return false;
    where += std::string(where.empty() ? " WHERE " : " AND ") + key + " = " +
             (m->text ? SqlText(v.ToString()) : std::to_string(v.ToLong()));
  }
  auto cn = ado::Connection::New();
  cn->Open(Variant(CommonDatabase(kReferentialCheckerSource, "The masters of the referential checker")));
  auto rs = ado::Recordset::New();
  // Only whether a row exists matters, so the query selects a constant.
  rs->Open(Variant(std::string("SELECT 1 FROM ") + table + where), Variant(cn->Self()), Variant(ado::adOpenForwardOnly),
           Variant(ado::adLockReadOnly));
  const bool found = !rs->EOF_();
  rs->Close();
  cn->Close();
  return found;
}

com::ObjectPtr NewReferentialChecker() { return std::make_shared<ReferentialChecker>(); }

const char* const kMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_VYLENOR_REFERENTIALCHECKER_MEMBERS)};
const ClassRegistration kRegistration{
    {"Vylenor.ReferentialChecker", "ReferentialChecker", mts::TxAttribute::None, &NewReferentialChecker, kMembers}};

}  // namespace

}  // namespace suite
