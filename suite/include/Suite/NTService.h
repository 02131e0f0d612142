#pragma once
// Interface of "HalvexGeneral.NTService", the suite's alert processor (a stand-in) that the alerter service
// drives, in slot order. The service calls both members by name.
#include <cstdint>

#include "com/Object.h"

namespace suite {

constexpr const char* kNTServiceSource = "HalvexGeneral.NTService";

class INTService : public com::Object {
 public:
  // The alert interval in minutes (a Long): the configuration's "NTSERVICE" entry "ALERTINTERVAL", 1 when the
  // configuration has none. The argument names the caller's mode; the stand-in has one.
  virtual int32_t GetInterval(int16_t i_nMode) = 0;
  // One alert run: "ZeqoGeneral.Alert" SendMailAlerts, then ExpireAlerts, then BatchDeleteExpiredAlerts. Each
  // step runs also when an earlier one failed; the first failure is raised at the end.
  virtual void Run(int16_t i_nMode) = 0;
};

}  // namespace suite
