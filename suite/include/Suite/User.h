#pragma once
// Interface of "VylCommon.User", the framework's user component (a stand-in): user codes, a user's locale and
// the users of a business partner, kept in the common database (see Suite/UserSetup.h).
#include <cstdint>
#include <string>

#include "Suite/Errors.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IUser in slot order: X(kind, result, name, (parameters)).
#define ZEQO_VYLCOMMON_USER_MEMBERS(X)                                                                                     \
  /* The users of a business partner as a collection: items 1 to Count (keys 1, 2, ... as Longs), each a user \
     identifier, in the order of the identifiers. A partner without users gives an empty collection. */        \
  X(Method, com::DictionaryPtr, GetPartnerUsers, (int32_t i_lPartnerId))                                       \
  /* The user's code. An unknown user fails with 5. */                                                         \
  X(Method, std::string, GetUserCode, (const std::string& i_sUserId))                                          \
  /* The user's locale (a Windows locale identifier such as 1033). An unknown user fails with 5. */            \
  X(Method, int32_t, GetLocaleForUser, (const std::string& i_sUserId))

namespace suite {

constexpr const char* kUserSource = "VylCommon.User";

class IUser : public com::Object {
 public:
  ZEQO_VYLCOMMON_USER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
