#pragma once
// Interface of "HalvexGeneral.Contact", the suite's contact component (a stand-in): the contact details of a
// partner's user, kept in the common database (see Suite/ErpSetup.h).
#include <cstdint>
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of IContact in slot order: X(kind, result, name, (parameters)).
#define ZEQO_HALVEXGENERAL_CONTACT_MEMBERS(X)                                                                                \
  /* The contact details of the partner's user as an array 0 to 2: CONTACTNAME, PHONE, EMAIL, NULL as "";    \
     three empty texts when the pair has no contact. */                                                      \
  X(Method, com::Variant, GetContactDetails, (int32_t i_lPartnerId, const std::string& i_sUserId))

namespace suite {

constexpr const char* kContactSource = "HalvexGeneral.Contact";

class IContact : public com::Object {
 public:
  ZEQO_HALVEXGENERAL_CONTACT_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
