#pragma once
// Interface of "HalvexResponse.ResponseProcessor", the suite's cost-reduction processing (a stand-in): it
// records the entries it is handed in the common database (see Suite/ResponseProcessorSetup.h).
#include <cstdint>

#include "com/Members.h"
#include "com/Object.h"

namespace suite {
constexpr const char* kResponseProcessorSource = "HalvexResponse.ResponseProcessor";
}  // namespace suite

#define ZEQO_HALVEXRESPONSE_RESPONSEPROCESSOR_MEMBERS(X)                                                                        \
  /* Records the cost-reduction entries of approved contracts for the period (greater than 0): io_oDicEntries     \
     maps an origin document number (a number) to (CATEGORYID, CURRENCYCODE, line records joined by "#KRV#").     \
     One row per entry, numbered on per period and document; the dictionary is left unchanged. A period of 0 or   \
     less, entries that are not a dictionary, or an entry of another form fail with 5 and record nothing. */     \
  X(Method, void, UpdateCRTForApprovedContracts, (int32_t & io_lPeriodId, com::Variant & io_oDicEntries))

namespace suite {

class IResponseProcessor : public com::Object {
 public:
  ZEQO_HALVEXRESPONSE_RESPONSEPROCESSOR_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
