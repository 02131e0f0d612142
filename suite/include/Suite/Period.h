#pragma once
// Interface of "HalvexGeneralMTS.Period", the suite's periods (a stand-in), kept in the common database (see
// Suite/PeriodSetup.h).
#include <cstdint>

#include "com/Members.h"
#include "com/Object.h"

namespace suite {
constexpr const char* kPeriodSource = "HalvexGeneralMTS.Period";
}  // namespace suite

#define ZEQO_HALVEXGENERALMTS_PERIOD_MEMBERS(X)                                                                              \
  /* The identifier of the period whose days hold the day of i_dDate (the one that starts latest when several \
     do); 0 when none does. */                                                                                \
  X(Method, int32_t, getPeriodIdForDate, (const com::Variant& i_dDate))

namespace suite {

class IPeriod : public com::Object {
 public:
  ZEQO_HALVEXGENERALMTS_PERIOD_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
