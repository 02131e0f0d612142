#pragma once
// "ZeqoGeneral.RIChecker": answers the framework, before it deletes a master row, whether a contract or
// alert row of this system still refers to it. Its default interface has no operations; it implements the
// framework's IReferentialIntegrity. No transaction attribute; it changes no data.
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of the framework's IReferentialIntegrity in slot order. Arguments are taken by reference and
// left unchanged.
#define ZEQO_GENERAL_RICHECKER_MEMBERS(X)                                                                    \
  /* Always True. */                                                                                         \
  X(Method, bool, BeforeDelete, (std::string & i_sOrigin, com::Variant & i_aKeys, com::Variant & i_aValues)) \
  /* i_aKeys and i_aValues: one-dimensional arrays of key column names and values at the same positions.     \
     True when a row of this system still holds the origin's key; False for an origin it does not know. */   \
  X(Method, bool, Exists, (std::string & i_sOrigin, com::Variant & i_aKeys, com::Variant & i_aValues))

namespace ZeqoGeneral {

class IReferentialIntegrity : public com::Object {
 public:
  ZEQO_GENERAL_RICHECKER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoGeneral
