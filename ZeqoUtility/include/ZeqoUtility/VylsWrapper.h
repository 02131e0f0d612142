#pragma once
// Interface of "ZeqoUtility.VylsWrapper": site address, directory user, installed languages; in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Object.h"

namespace ZeqoUtility {

class IVylsWrapper : public com::Object {
 public:
  // "http://" or "https://", the host, "/", the application directory, "/".
  virtual std::string GetSiteUrl() = 0;
  // The bound membership user; a user the directory refuses is an error.
  virtual com::ObjectPtr GetUserObject(const std::string& i_sUserID) = 0;
  // Locale id as text -> language description, in the order of the descriptions.
  virtual com::DictionaryPtr usrCreateLanguageChoice() = 0;
};

}  // namespace ZeqoUtility
