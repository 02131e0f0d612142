#pragma once
// Interface of "HalvexResponse.RFIResponse", the suite's response component (a stand-in): the details of a
// response to a request for information, kept in the common database (see Suite/RFIResponseSetup.h).
#include "Suite/Errors.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IRFIResponse in slot order: X(kind, result, name, (parameters)).
#define ZEQO_HALVEXRESPONSE_RFIRESPONSE_MEMBERS(X)                                                                            \
  /* The response whose RESPONSEID is the text of i_oCriteria's item "RESPONSEID" (a dictionary, by reference, \
     left unchanged): one entry per column named in i_aFields (a one-dimensional array; all columns when       \
     omitted), keyed as the caller spelled the name, NULL as an empty text. No such response: an empty         \
     dictionary. A criterion or a column name that is not one fails with 5. */                                 \
  X(Method, com::DictionaryPtr, GetResponseDetails,                                                            \
    (com::Variant & i_oCriteria, const com::Variant& i_aFields = com::Variant::Missing()))

namespace suite {

constexpr const char* kRFIResponseSource = "HalvexResponse.RFIResponse";

class IRFIResponse : public com::Object {
 public:
  ZEQO_HALVEXRESPONSE_RFIRESPONSE_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
