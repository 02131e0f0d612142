#pragma once
// Interface of "HalvexGeneral.NTService", the suite's alert processor (a stand-in) that the alerter service
// drives, in slot order. Unconfigured (no transaction attribute); the service calls both members by name.
#include <cstdint>

#include "com/Members.h"
#include "com/Object.h"

namespace suite {
constexpr const char* kNTServiceSource = "HalvexGeneral.NTService";
}  // namespace suite

// The argument of both members names the caller's mode; the stand-in has one.
#define ZEQO_HALVEXGENERAL_NTSERVICE_MEMBERS(X)                                                                          \
  /* The alert interval in minutes: the configuration's "NTSERVICE" entry "ALERTINTERVAL", 1 when there is \
     none. */                                                                                              \
  X(Method, int32_t, GetInterval, (int16_t i_nMode))                                                       \
  /* One alert run: "ZeqoGeneral.Alert" SendMailAlerts, then ExpireAlerts, then BatchDeleteExpiredAlerts.  \
     Each step runs also when an earlier one failed; the first failure is raised at the end. */            \
  X(Method, void, Run, (int16_t i_nMode))

namespace suite {

class INTService : public com::Object {
 public:
  ZEQO_HALVEXGENERAL_NTSERVICE_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
