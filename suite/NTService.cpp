// "HalvexGeneral.NTService": the suite's alert processor, asked by the alerter service for its interval and run
// on its timer. Its one setting is in the configuration (see Suite/NTService.h).
#include <exception>
#include <memory>

#include "Suite/NTService.h"
#include "SuiteClasses.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

class NTService final : public INTService {
 public:
  ZEQO_HALVEXGENERAL_NTSERVICE_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kNTServiceSource; }
  ZEQO_DISPATCH_TABLE(NTService, ZEQO_HALVEXGENERAL_NTSERVICE_MEMBERS)
};

// The argument is ignored. The value comes from the configuration key ALERTINTERVAL under
// NTSERVICE.
int32_t NTService::GetInterval(int16_t) {
  ZEQO_CALL_SCOPE;
  com::ObjectPtr config = com::CreateObject("Vylenor.Configuration");
  Variant minutes = com::CallMethod(config, "GetConfigValue", {Variant("NTSERVICE"), Variant("ALERTINTERVAL")});
  // An unset or NULL setting gives 1.
  if (minutes.IsEmpty() || minutes.IsNull()) return 1;
  // A value that is present is converted with ToLong and returned as it is, including zero or
  // negative values.
  return minutes.ToLong();
}

// The three alert members are called in this order on one "ZeqoGeneral.Alert" object. The argument
// is ignored.
void NTService::Run(int16_t) {
  ZEQO_CALL_SCOPE;
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  std::exception_ptr first;
  for (const char* member : {"SendMailAlerts", "ExpireAlerts", "BatchDeleteExpiredAlerts"}) {
    try {
      com::CallMethod(alert, member);
    } catch (...) {
      // A failing member does not stop the later ones. Only the first exception is kept.
      if (!first) first = std::current_exception();
    }
  }
  // The first failure is rethrown only after all three members have run.
  if (first) std::rethrow_exception(first);
}

com::ObjectPtr NewNTService() { return std::make_shared<NTService>(); }

// The member names generated from the member list are passed to the registration.
const char* const kMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_HALVEXGENERAL_NTSERVICE_MEMBERS)};

const ClassRegistration kRegistration{
    {"HalvexGeneral.NTService", "NTService", mts::TxAttribute::None, &NewNTService, kMembers}};

}  // namespace

}  // namespace suite
