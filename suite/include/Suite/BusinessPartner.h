#pragma once
// Interface of "VylCommon.BusinessPartner", the framework's business partner component (a stand-in): partner
// and address codes and a partner's address, kept in the common database (see Suite/ErpSetup.h).
#include <cstdint>
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of IBusinessPartner in slot order: X(kind, result, name, (parameters)).
#define ZEQO_VYLCOMMON_BUSINESSPARTNER_MEMBERS(X)                                                                      \
  /* The partner's code. An unknown partner fails with 5. */                                                 \
  X(Method, std::string, GetPartnerCode, (int32_t i_lPartnerId))                                             \
  /* The identifier of the partner's address; 0 when it has none. An unknown partner fails with 5. */       \
  X(Method, int32_t, GetPartnerAddressId, (int32_t i_lPartnerId))                                            \
  /* The address's code. An unknown address fails with 5. */                                                 \
  X(Method, std::string, GetAddressCode, (int32_t i_lAddressId))

namespace suite {

constexpr const char* kBusinessPartnerSource = "VylCommon.BusinessPartner";

class IBusinessPartner : public com::Object {
 public:
  ZEQO_VYLCOMMON_BUSINESSPARTNER_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
