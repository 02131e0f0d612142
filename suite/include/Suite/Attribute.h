#pragma once
// Interface of "HalvexTemplate.Attribute", the suite's attribute templates (a stand-in), kept in the common
// database (see Suite/AttributeSetup.h).
#include <cstdint>

#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

namespace suite {
constexpr const char* kAttributeSource = "HalvexTemplate.Attribute";
}  // namespace suite

#define ZEQO_HALVEXTEMPLATE_ATTRIBUTE_MEMBERS(X)                                                                                  \
  /* A new dictionary: each code of io_aAttributeCodes (a one-dimensional array, left unchanged), as given ->     \
     a 0-based array of the fields named in i_aFieldNames, in their order: "DATATYPE" (a Long) and "DISPLAYNAME"  \
     (the name in the locale i_lLocale; the code itself when it has none there or no locale is given). A code    \
     that names no attribute gets Null for each field. Arrays of another form, or another field name, fail with  \
     5. */                                                                                                         \
  X(Method, com::DictionaryPtr, GetMultipleAttributesDetails,                                                      \
    (com::Variant & io_aAttributeCodes, const com::Variant& i_aFieldNames,                                         \
     const com::Variant& i_lLocale = com::Variant::Missing()))

namespace suite {

class IAttribute : public com::Object {
 public:
  ZEQO_HALVEXTEMPLATE_ATTRIBUTE_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
