// "HalvexCategory.Category": the fields of a category, from the common database (see Suite/CategorySetup.h).
#include "Suite/Category.h"

#include <array>
#include <memory>

#include "CommonDatabase.h"
#include "SuiteClasses.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

// Index i here is also the column index in the SELECT below, so a new field must be added in both
// places in the same position.
constexpr std::array<const char*, 2> kFields = {"CATEGORYID", "RFQWORKFLOWGRPCODE"};

class Category final : public ICategory {
 public:
  ZEQO_HALVEXCATEGORY_CATEGORY_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kCategorySource; }
  ZEQO_DISPATCH_TABLE(Category, ZEQO_HALVEXCATEGORY_CATEGORY_MEMBERS)
};

// Returns a dictionary of the requested field names mapped to their values. io_lCategoryId is only
// read, never written back.
com::DictionaryPtr Category::GetCategoryFields(Variant& io_lCategoryId, const Variant& i_aFieldNames) {
  ZEQO_CALL_SCOPE;
  // All field names are checked before any connection is opened, so a bad request costs no
  // database round trip.
  if (!i_aFieldNames.IsArray() || i_aFieldNames.Arr().Dims() != 1)
    com::Raise(com::err::InvalidCall, kCategorySource, "The field names must be a one-dimensional array");
  std::vector<std::pair<std::string, int>> wanted;
  for (const Variant& n : i_aFieldNames.Arr().Data()) {
    const std::string name = n.ToString();
    int column = -1;
    for (size_t i = 0; i < kFields.size(); ++i)
      if (com::SameTextIgnoringCase(name, kFields[i])) column = int(i);
    // An unknown name aborts the whole call. No partial result is returned.
    if (column < 0) com::Raise(com::err::InvalidCall, kCategorySource, "\"" + name + "\" is not a field of a category");
    wanted.emplace_back(name, column);
  }
  const int32_t id = io_lCategoryId.ToLong();
  auto result = com::Dictionary::New();
  auto cn = ado::Connection::New();
  cn->Open(Variant(CommonDatabase(kCategorySource, "The categories")));
  auto rs = ado::Recordset::New();
  rs->Open(Variant("SELECT CATEGORYID, RFQWORKFLOWGRPCODE FROM HALVEXCATEGORY WHERE CATEGORYID = " + std::to_string(id)),
           Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
  // If no category has this id, the dictionary comes back empty and no error is raised.
  if (!rs->EOF_())
    for (auto& [name, column] : wanted) {
      Variant v = rs->FieldValue(column);
      // A NULL column becomes an empty string, so callers never see NULL.
      result->Add(Variant(name), v.IsNull() ? Variant("") : v);
    }
  rs->Close();
  cn->Close();
  return result;
}

com::ObjectPtr NewCategory() { return std::make_shared<Category>(); }

const ClassRegistration kRegistration{{"HalvexCategory.Category", "Category", mts::TxAttribute::None, &NewCategory}};

}  // namespace

}  // namespace suite
