#pragma once
// Component creation inside or outside the caller's transaction, transaction votes, the application's
// identifiers and texts, and the membership directory's user object.
#include <string>

#include "com/Object.h"

namespace Lib {

// Through the current context when there is one (the new object joins the caller's activity), else directly.
com::ObjectPtr GetComponent(const std::string& i_sProgId);
// The same, as the interface I the component offers; 13 naming the identifier when it does not.
template <class I>
std::shared_ptr<I> GetComponentAs(const std::string& i_sProgId) {
  return com::Offering<I>(GetComponent(i_sProgId), i_sProgId);
}
void SetAbort();
void SetComplete();
std::string GetApplicationIdentifier();  // "Vask Kelto Quor"
std::string GetTendaraAppIdentifier();  // "Orvane Tendara"
std::string GetFileStorageString(int32_t i_nFileStorage);
std::string GetObjectTypeString(int32_t i_nObjectType);
// The bound membership user, or nullptr when the directory refuses the bind.
com::ObjectPtr GetUserObject(const std::string& i_sUserID);

}  // namespace Lib
