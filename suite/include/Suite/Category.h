#pragma once
// Interface of "HalvexCategory.Category", the suite's categories (a stand-in): a category's fields, kept in the
// common database (see Suite/CategorySetup.h).
#include "Suite/Errors.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of ICategory in slot order: X(kind, result, name, (parameters)).
#define ZEQO_HALVEXCATEGORY_CATEGORY_MEMBERS(X)                                                                               \
  /* The fields named in i_aFieldNames (a one-dimensional array, names in any case) of the category: one entry \
     per name, keyed as the caller spelled it, NULL as an empty text; empty for an unknown category. A name    \
     that is not a field fails with 5. */                                                                      \
  X(Method, com::DictionaryPtr, GetCategoryFields, (com::Variant & io_lCategoryId, const com::Variant& i_aFieldNames))

namespace suite {

constexpr const char* kCategorySource = "HalvexCategory.Category";

class ICategory : public com::Object {
 public:
  ZEQO_HALVEXCATEGORY_CATEGORY_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
