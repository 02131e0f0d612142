// "ZeqoGeneral.RIChecker": whether a contract or alert row still holds the key of a master row that the
// framework is about to delete. One "SELECT TOP 1" probe at a time; the first that finds a row decides.
#include <string>
#include <vector>

#include "Classes.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Text.h"
#include "ZeqoGeneral/RIChecker.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"
#include "nls/Locale.h"

namespace ZeqoGeneral {

namespace {

using com::Variant;

// How the key's text becomes a literal: Long as a number, Text as a string, and PlantCode as a
// string of its number, so "007" is written as the text 7.
enum class ValueAs { Long, Text, PlantCode };

// A probe: the head of the query, then each condition piece followed by the formatted value.
struct Probe {
  // Written first, up to and including WHERE.
  const char* head;
  // Each piece is followed by the same literal: for ADDRESS with the literal 5 the first probe
  // ends in " SHIPTOADDR=5 OR SHIPFMADDR=5", so two pieces test two columns against one value.
  std::vector<const char*> pieces;
};

// One kind of master row: name is compared with the upper-cased origin argument, key with the
// caller's key names ignoring case, and as picks the literal's form.
struct Origin {
  const char* name;
  const char* key;
  ValueAs as;
  std::vector<Probe> probes;
};

// Built once on first use; the probes of an origin run in the order listed, and the first that
// finds a row ends the check.
const std::vector<Origin>& Origins() {
  static const std::vector<Origin> kOrigins{
      {"ADDRESS",
       "ADDRESSID",
       ValueAs::Long,
       {{"SELECT TOP 1 SHIPTOADDR, SHIPFMADDR FROM CONTRACTHEADER WHERE", {" SHIPTOADDR=", " OR SHIPFMADDR="}},
        {"SELECT TOP 1 SHIPTOADDR, SHIPFMADDR FROM CONTRACTLINE WHERE", {" SHIPTOADDR=", " OR SHIPFMADDR="}}}},
      {"BUSINESSPARTNER",
       "BUSINESSPARTNERID",
       ValueAs::Long,
       {{"SELECT TOP 1 BUSINESSPARTNERID FROM CONTRACTHEADER WHERE", {" BUSINESSPARTNERID="}},
        {"SELECT TOP 1 BUSINESSPARTNERID FROM ALERT WHERE", {" BUSINESSPARTNERID="}}}},
      {"CATEGORY",
       "CATEGORYID",
       ValueAs::Long,
       {{"SELECT TOP 1 CATEGORYID FROM CONTRACTHEADER WHERE", {" CATEGORYID="}}}},
      {"PLANT",
       "PLANTCODE",
       ValueAs::PlantCode,
       {{"SELECT TOP 1 PLANTCODE FROM CONTRACTRESULT WHERE", {" PLANTCODE ="}}}},
      {"COMMODITY",
       "COMMODITYCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 COMMCODE FROM CONTRACTLINE WHERE", {" COMMCODE="}}}},
      {"CURRENCY",
       "CURRENCYCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 CURRENCYCODE FROM CONTRACTHEADER WHERE", {" CURRENCYCODE="}}}},
      {"DELIVERYMETHOD",
       "DELIVERYMETHODCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 DELIVERYMETHODCODE FROM CONTRACTHEADER WHERE", {" DELIVERYMETHODCODE="}}}},
      {"DELIVERYTERM",
       "DELIVERYTERMCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 DELIVERYTERMCODE FROM CONTRACTHEADER WHERE", {" DELIVERYTERMCODE="}}}},
      {"OFFICE",
       "OFFICEDESCRIPTION",
       ValueAs::Text,
       {{"SELECT TOP 1 CONTRACTOFFICE FROM CONTRACTHEADER WHERE", {" CONTRACTOFFICE="}},
        {"SELECT TOP 1 ADMINOFFICE FROM CONTRACTLINE WHERE", {" ADMINOFFICE="}}}},
      {"PACKAGINGTERM",
       "PACKAGINGTERMCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 PACKAGINGTERMCODE FROM CONTRACTHEADER WHERE", {" PACKAGINGTERMCODE="}}}},
      {"PAYMENTMETHOD",
       "PAYMENTMETHODCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 PAYMENTMETHODCODE FROM CONTRACTHEADER WHERE", {" PAYMENTMETHODCODE="}}}},
      {"PAYMENTTERM",
       "PAYMENTTERMCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 PAYMENTTERMCODE FROM CONTRACTHEADER WHERE", {" PAYMENTTERMCODE="}}}},
      {"PENALTYTERM",
       "PENALTYTERMCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 PENALTYTERMCODE FROM CONTRACTHEADER WHERE", {" PENALTYTERMCODE="}}}},
      {"PRODUCT", "PRODUCTID", ValueAs::Long, {{"SELECT TOP 1 PRODID FROM CONTRACTLINE WHERE", {" PRODID="}}}},
      {"UNIT",
       "UNITCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 UNIT FROM CONTRACTLINE WHERE", {" UNIT="}},
        {"SELECT TOP 1 UNITCODE FROM CONTRACTUSERDATA WHERE", {" UNITCODE ="}}}},
      {"USER",
       "USERID",
       ValueAs::Text,
       {{"SELECT TOP 1 BUYERID, SUPPLIERID FROM CONTRACTHEADER WHERE", {" BUYERID=", " OR SUPPLIERID="}},
        {"SELECT TOP 1 RECEIVERID, SENDERID FROM ALERT WHERE", {" RECEIVERID=", " OR SENDERID="}},
        {"SELECT TOP 1 USERID FROM ALERTSSUBSCRIPTION WHERE", {" USERID="}}}},
      {"WARRANTYTERM",
       "WARRANTYTERMCODE",
       ValueAs::Text,
       {{"SELECT TOP 1 WARRANTYTERMCODE FROM CONTRACTHEADER WHERE", {" WARRANTYTERMCODE="}}}},
  };
  return kOrigins;
}

// Exact match after upper-casing, so "address" finds ADDRESS; an unknown name gives nullptr, which
// Exists answers with false.
const Origin* FindOrigin(const std::string& name) {
  const std::string upper = nls::UpperCase(name);
  for (const Origin& o : Origins())
    if (upper == o.name) return &o;
  return nullptr;
}

// The value at the position of the first key named like the origin's key (case ignored), as text; the
// empty text when no key matches.
std::string KeyValue(const Origin& origin, const Variant& keys, const Variant& values) {
  // Keys must be an array even when no key matches; values is checked only once one does, and is
  // read at the key's own index, so both arrays need the same bounds.
  if (!keys.IsArray()) com::Raise(com::err::TypeMismatch);
  const com::SafeArray& k = keys.Arr();
  for (int32_t i = k.LBound(); i <= k.UBound(); ++i) {
    const Variant& name = k.At(i);
    // Null key names are skipped rather than converted to text.
    if (name.IsNull() || !Lib::SameText(name.ToString(), origin.key)) continue;
    if (!values.IsArray()) com::Raise(com::err::TypeMismatch);
    return values.Arr().At(i).ToString();
  }
  return {};
}

// The value's literal by the origin's type. Whole numbers follow the platform's conversion of text to a
// long ("007" is 7, "12.5" is 12); text that is no number fails with a conversion error.
std::string Literal(const Origin& origin, const std::string& text) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  switch (origin.as) {
    case ValueAs::Long: return f.Long(Variant(text).ToLong());
    // Parsed as a number first, so a plant code that is not numeric fails here, then written as a
    // string literal.
    case ValueAs::PlantCode: return f.String(std::to_string(Variant(text).ToLong()));
    case ValueAs::Text: break;
  }
  return f.String(text);
}

// Its members come from the ZEQO_GENERAL_RICHECKER_MEMBERS list, which also builds its dispatch
// table and the library's member names.
class RIChecker final : public IReferentialIntegrity {
 public:
  ZEQO_GENERAL_RICHECKER_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return "ZeqoGeneral.RIChecker"; }
  ZEQO_DISPATCH_TABLE(RIChecker, ZEQO_GENERAL_RICHECKER_MEMBERS)
};

// Allows every delete: it returns true without reading its arguments.
bool RIChecker::BeforeDelete(std::string&, Variant&, Variant&) { return true; }

// Answers true when any probe of the origin finds a row holding the key's value. The literal is
// built before the connection opens, so a key that does not convert fails without touching the
// database.
bool RIChecker::Exists(std::string& i_sOrigin, Variant& i_aKeys, Variant& i_aValues) {
  ZEQO_CALL_SCOPE;
  bool found = false;
  Lib::Query::Run("ZeqoGeneral.RIChecker", "IReferentialIntegrity_Exists", [&](Lib::Query& q) {
    q.SetInfo(Variant(i_sOrigin));
    const Origin* origin = FindOrigin(i_sOrigin);
    if (!origin) return;
    const std::string v = Literal(*origin, KeyValue(*origin, i_aKeys, i_aValues));
    q.OpenConnection();
    for (const Probe& p : origin->probes) {
      std::string sql = p.head;
      for (const char* piece : p.pieces) sql += piece + v;
      // Stops at the first probe that returns a row; later probes are not run.
      if (!q.Read(sql).EOF_()) {
        found = true;
        return;
      }
    }
  });
  return found;
}

}  // namespace

// Each call makes a new checker.
com::ObjectPtr NewRIChecker() { return std::make_shared<RIChecker>(); }

}  // namespace ZeqoGeneral
