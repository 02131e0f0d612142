// "HalvexTemplate.Attribute": data types and display names of attributes, from the common database (see
// Suite/AttributeSetup.h).
#include "Suite/Attribute.h"

#include <memory>
#include <string>
#include <vector>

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

// Raises an invalid-call error under the attribute source, carrying the given text.
[[noreturn]] void BadArgument(const std::string& text) { com::Raise(com::err::InvalidCall, kAttributeSource, text); }

// Accepts only a one-dimensional array. The reference points into v, so it lives only as long as
// v.
const com::SafeArray& Vector(const Variant& v, const char* what) {
  if (!v.IsArray() || v.Arr().Dims() != 1) BadArgument(std::string(what) + " must be a one-dimensional array");
  return v.Arr();
}

class Attribute final : public IAttribute {
 public:
  ZEQO_HALVEXTEMPLATE_ATTRIBUTE_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kAttributeSource; }
  ZEQO_DISPATCH_TABLE(Attribute, ZEQO_HALVEXTEMPLATE_ATTRIBUTE_MEMBERS)
};

com::DictionaryPtr Attribute::GetMultipleAttributesDetails(Variant& io_aAttributeCodes, const Variant& i_aFieldNames,
                                                           const Variant& i_lLocale) {
  ZEQO_CALL_SCOPE;
  const com::SafeArray& codes = Vector(io_aAttributeCodes, "The attribute codes");
  const com::SafeArray& names = Vector(i_aFieldNames, "The field names");
  // One entry per requested field, in the order asked. The names must be exactly "DATATYPE" or
  // "DISPLAYNAME", case included.
  std::vector<bool> wantName;  // per field: the display name (true) or the data type
  for (int32_t i = names.LBound(); i <= names.UBound(); ++i) {
    const std::string n = names.At(i).ToString();
    if (n != "DATATYPE" && n != "DISPLAYNAME") BadArgument("\"" + n + "\" is not a field of an attribute");
    wantName.push_back(n == "DISPLAYNAME");
  }
  const bool bLocale = !i_lLocale.IsMissing() && !i_lLocale.IsEmpty() && !i_lLocale.IsNull();
  // The locale goes through ToLong, so only a number enters the SQL. With no locale, "N.LOCALEID =
  // NULL" matches no row under SQL rules, and every display name comes back null.
  const std::string locale = bLocale ? std::to_string(i_lLocale.ToLong()) : std::string("NULL");

  // Code -> (data type, display name), as stored.
  auto found = com::Dictionary::New();
  // With no codes the query is skipped, and the result stays empty because the loop below runs no
  // times.
  if (codes.Count() > 0) {
    std::string list;
    // Each code passes through SqlText and is joined with commas for the IN list.
    for (int32_t i = codes.LBound(); i <= codes.UBound(); ++i)
      list += (list.empty() ? "" : ",") + SqlText(codes.At(i).ToString());
    auto cn = ado::Connection::New();
    cn->Open(Variant(CommonDatabase(kAttributeSource, "The attributes")));
    auto rs = ado::Recordset::New();
    rs->Open(Variant("SELECT A.ATTRIBUTECODE, A.DATATYPE, N.DISPLAYNAME FROM HALVEXATTRIBUTE A LEFT JOIN "
                     "HALVEXATTRIBUTENAME N ON N.ATTRIBUTECODE = A.ATTRIBUTECODE AND N.LOCALEID = " +
                     locale + " WHERE A.ATTRIBUTECODE IN (" + list + ")"),
             Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
    while (!rs->EOF_()) {
      // Keyed by the code as the database returns it, holding (data type, display name).
      found->SetItem(rs->FieldValue(0), com::ArrayOf({rs->FieldValue(1), rs->FieldValue(2)}));
      rs->MoveNext();
    }
    rs->Close();
    cn->Close();
  }

  auto result = com::Dictionary::New();
  for (int32_t i = codes.LBound(); i <= codes.UBound(); ++i) {
    const Variant& code = codes.At(i);
    // The stored rows are looked up by the code's text.
    const Variant* row = found->Find(Variant(code.ToString()));
    std::vector<Variant> values(wantName.size());
    for (size_t f = 0; f < wantName.size(); ++f) {
      // A code with no attribute row gives Null for every requested field.
      if (!row) {
        values[f] = Variant::Null();
      } else if (!wantName[f]) {
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
        // GCC 12 at -O2 takes the number's empty string alternative for uninitialized here; it is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
        // The data type is answered as a whole number.
        values[f] = Variant(row->Arr().At(0).ToLong());
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic pop
#endif
      } else {
        const Variant& name = row->Arr().At(1);
        // With no name stored in that locale, the display name falls back to the code itself.
        values[f] = name.IsNull() ? Variant(code.ToString()) : Variant(name.ToString());
      }
    }
    // Keyed by the code as the caller passed it. For fields {"DISPLAYNAME","DATATYPE"}, the value
    // is [name, type].
    result->SetItem(code, com::ArrayOf(std::move(values)));
  }
  return result;
}

com::ObjectPtr NewAttribute() { return std::make_shared<Attribute>(); }

const char* const kMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_HALVEXTEMPLATE_ATTRIBUTE_MEMBERS)};
// Registers the class under its identifier with no transaction attribute and the members listed
// above.
const ClassRegistration kRegistration{
    {"HalvexTemplate.Attribute", "Attribute", mts::TxAttribute::None, &NewAttribute, kMembers}};

}  // namespace

}  // namespace suite
