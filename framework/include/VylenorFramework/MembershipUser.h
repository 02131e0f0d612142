#pragma once
// Interface of "VylMembership.User", the membership directory's user object, in slot order.
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of IMembershipUser in slot order.
#define ZEQO_VYLMEMBERSHIP_USER_MEMBERS(X)                                                          \
  /* The site configuration file whose "MEMBERSHIP" section holds the service account. */                 \
  X(Method, void, setServerInfo, (std::string & path))                                                    \
  /* Binds to a user of the directory with the service account and its code; raises when refused. */      \
  X(Method, void, BindAs, (const std::string& user, const std::string& account, const std::string& code)) \
  X(Prop, std::string, EMailAddress, ())                                                                  \
  X(Prop, std::string, FirstName, ())                                                                     \
  X(Prop, std::string, LastName, ())                                                                      \
  X(Prop, std::string, LocaleId, ())                                                                      \
  X(Prop, int32_t, LanguageId, ())                                                                        \
  X(Method, bool, HasUserType, (int32_t & userType))                                                      \
  X(Prop, std::string, EmployeeNumber, ())                                                                \
  X(Prop, std::string, UserID, ())

namespace vylenor {

class IMembershipUser : public com::Object {
 public:
  ZEQO_VYLMEMBERSHIP_USER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace vylenor
