#pragma once
// Interface of "Vylenor.ReferentialChecker", the framework's referential checker (a stand-in): whether a
// master row exists, asked by the component that owns the data and the master's key names. The masters live
// in the common database (see Suite/ReferentialCheckerSetup.h).
#include "com/Members.h"
#include "com/Object.h"

// The members of IReferentialChecker in slot order: X(kind, result, name, (parameters)).
#define ZEQO_VYLENOR_REFERENTIALCHECKER_MEMBERS(X)                                                                   \
  /* True when the master of i_sProgId has a row whose key columns (i_aKeys, names) hold i_aValues          \
     (one-dimensional arrays of equal bounds). i_sTable names the asking table and is not used. A component \
     or key name the checker does not know, or arrays that do not pair, fail with 5. */                      \
  X(Method, bool, CheckReferenceExists,                                                                      \
    (com::Variant & i_sProgId, com::Variant & i_sTable, com::Variant & i_aKeys, com::Variant & i_aValues))

namespace suite {

constexpr const char* kReferentialCheckerSource = "Vylenor.ReferentialChecker";

class IReferentialChecker : public com::Object {
 public:
  ZEQO_VYLENOR_REFERENTIALCHECKER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
