#pragma once
// Interface of "ZeqoUtility.VylsWrapper": site address, directory user, installed languages; in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IVylsWrapper in slot order.
#define ZEQO_UTILITY_VYLSWRAPPER_MEMBERS(X)                                          \
  /* "http://" or "https://", the host, "/", the application directory, "/". */      \
  X(Method, std::string, GetSiteUrl, ())                                             \
  /* The bound membership user; a user the directory refuses is an error. */         \
  X(Method, com::ObjectPtr, GetUserObject, (const std::string& i_sUserID))           \
  /* Locale id as text -> language description, in the order of the descriptions. */ \
  X(Method, com::DictionaryPtr, usrCreateLanguageChoice, ())

namespace ZeqoUtility {

class IVylsWrapper : public com::Object {
 public:
  ZEQO_UTILITY_VYLSWRAPPER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoUtility
