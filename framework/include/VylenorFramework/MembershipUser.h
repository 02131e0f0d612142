#pragma once
// Interface of "VylMembership.User", the membership directory's user object, in slot order.
#include <string>

#include "com/Object.h"

namespace vylenor {

class IMembershipUser : public com::Object {
 public:
  // The site configuration file whose "MEMBERSHIP" section holds the service account.
  virtual void setServerInfo(std::string& path) = 0;
  // Binds to a user of the directory with the service account and its code; raises when refused.
  virtual void BindAs(const std::string& user, const std::string& account, const std::string& code) = 0;
  virtual std::string EMailAddress() = 0;
  virtual std::string FirstName() = 0;
  virtual std::string LastName() = 0;
  virtual std::string LocaleId() = 0;
  virtual int32_t LanguageId() = 0;
  virtual bool HasUserType(int32_t& userType) = 0;
  virtual std::string EmployeeNumber() = 0;
  virtual std::string UserID() = 0;
};

}  // namespace vylenor
