#pragma once
// Interface of "HalvexExchange.Out", the suite's ERP exchange (a stand-in): it receives the contracts published
// to the ERP and answers fetches of the ERP's activity figures, from the common database (see Suite/ErpSetup.h).
#include <cstdint>

#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IExchangeOut in slot order: X(kind, result, name, (parameters)).
#define ZEQO_HALVEXEXCHANGE_OUT_MEMBERS(X)                                                                            \
  /* i_lAction 2 (publish) of document type 12 (a contract): the request is stored as a received document     \
     and answered with "ERP", a (row, field) array of the document number and line number of each row of its  \
     "LINEFIELD" table. i_lAction 1 (fetch) of type 12: "ERP" holds, for each ERP line number of the request's \
     "CONTRACTPONO", the row (document number, line number, called amount, called quantity, invoiced amount,  \
     invoiced quantity); the answer has no "ERP" when the ERP holds no figure for any of them. Any other       \
     action or type fails with 5. The error dictionary is the caller's; the stand-in adds nothing to it. */   \
  X(Method, com::DictionaryPtr, ProcessRequest,                                                               \
    (int32_t i_lAction, int32_t i_lDocType, com::Variant & io_oRequest, const com::Variant& i_oErrors))

namespace suite {

constexpr const char* kExchangeOutSource = "HalvexExchange.Out";

class IExchangeOut : public com::Object {
 public:
  ZEQO_HALVEXEXCHANGE_OUT_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
