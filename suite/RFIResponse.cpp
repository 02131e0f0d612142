// "HalvexResponse.RFIResponse": the details of a response to a request for information, from the common
// database (see Suite/RFIResponseSetup.h).
#include "Suite/RFIResponse.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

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

// The order here matches the SELECT below, so a column's index is also its field position in the
// recordset that GetResponseDetails reads by number.
constexpr std::array<const char*, 2> kColumns = {"RESPONSEID", "BUSINESSPARTNERID"};

// Raises InvalidCall under the class's source, so every argument error in this file is reported as
// coming from RFIResponse.
[[noreturn]] void BadArgument(const std::string& text) { com::Raise(com::err::InvalidCall, kRFIResponseSource, text); }

// The column of a name given in any case; -1 for a name that is not a column.
int ColumnOf(const std::string& name) {
  std::string up = name;
  // Each character goes through unsigned char so toupper gets a non-negative value. For example,
  // "ResponseId" becomes "RESPONSEID" and matches index 0.
  std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  for (size_t i = 0; i < kColumns.size(); ++i)
    if (up == kColumns[i]) return int(i);
  return -1;
}

class RFIResponse final : public IRFIResponse {
 public:
  ZEQO_HALVEXRESPONSE_RFIRESPONSE_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kRFIResponseSource; }
  ZEQO_DISPATCH_TABLE(RFIResponse, ZEQO_HALVEXRESPONSE_RFIRESPONSE_MEMBERS)
};

// The criteria and every requested name are checked before the database is opened. An unknown
// field therefore fails without a connection. The result is keyed by the caller's own spelling of
// each field.
com::DictionaryPtr RFIResponse::GetResponseDetails(Variant& i_oCriteria, const Variant& i_aFields) {
  ZEQO_CALL_SCOPE;
  auto criteria = i_oCriteria.IsObject() ? i_oCriteria.As<com::Dictionary>() : nullptr;
  if (!criteria) BadArgument("The criteria of GetResponseDetails must be a dictionary");
  const Variant* id = criteria->Find(Variant("RESPONSEID"));
  // A Null or Empty RESPONSEID counts as absent, the same as a missing key.
  if (!id || id->IsEmpty() || id->IsNull()) BadArgument("The criteria of GetResponseDetails name no \"RESPONSEID\"");

  // The names as the caller spelled them, each with its column.
  std::vector<std::pair<std::string, int>> wanted;
  // A missing or empty field list asks for both columns, under their upper-case names.
  if (i_aFields.IsMissing() || i_aFields.IsEmpty()) {
    for (size_t i = 0; i < kColumns.size(); ++i) wanted.emplace_back(kColumns[i], int(i));
  } else {
    if (!i_aFields.IsArray() || i_aFields.Arr().Dims() != 1)
      BadArgument("The fields of GetResponseDetails must be a one-dimensional array of column names");
    const com::SafeArray& names = i_aFields.Arr();
    // The loop runs from LBound to UBound, so both 0-based and 1-based arrays are read whole.
    for (int32_t i = names.LBound(); i <= names.UBound(); ++i) {
      std::string name = names.At(i).ToString();
      int column = ColumnOf(name);
      if (column < 0) BadArgument("\"" + name + "\" is not a column of the responses");
      wanted.emplace_back(name, column);
    }
  }

  auto result = com::Dictionary::New();
  auto cn = ado::Connection::New();
  // The second argument names this data in the error raised when the common database is not
  // installed.
  cn->Open(Variant(CommonDatabase(kRFIResponseSource, "The request-for-information responses")));
  auto rs = ado::Recordset::New();
  // The id is always written as an SQL string literal, so a numeric id of 42 becomes '42'.
  rs->Open(Variant("SELECT RESPONSEID, BUSINESSPARTNERID FROM HALVEXRFIRESPONSE WHERE RESPONSEID = " +
                   SqlText(id->ToString())),
           Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
  // Only the first row is read. When the id matches nothing, the result is an empty dictionary
  // rather than an error.
  if (!rs->EOF_()) {
    for (auto& [name, column] : wanted) {
      Variant v = rs->FieldValue(column);
      // A Null column comes back as "", so callers always get a value they can read as text.
      result->Add(Variant(name), v.IsNull() ? Variant("") : v);
    }
  }
  rs->Close();
  cn->Close();
  return result;
}

com::ObjectPtr NewRFIResponse() { return std::make_shared<RFIResponse>(); }

const ClassRegistration kRegistration{
    {"HalvexResponse.RFIResponse", "RFIResponse", mts::TxAttribute::None, &NewRFIResponse}};

}  // namespace

}  // namespace suite
