// "HalvexGeneralMTS.Period": the period of a day, from the common database (see Suite/PeriodSetup.h).
#include "Suite/Period.h"

#include <memory>

#include "CommonDatabase.h"
#include "SuiteClasses.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

class Period final : public IPeriod {
 public:
  ZEQO_HALVEXGENERALMTS_PERIOD_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kPeriodSource; }
  ZEQO_DISPATCH_TABLE(Period, ZEQO_HALVEXGENERALMTS_PERIOD_MEMBERS)
};

// Returns the PERIODID of the period containing the given day, or 0 if no period contains it.
int32_t Period::getPeriodIdForDate(const Variant& i_dDate) {
  ZEQO_CALL_SCOPE;
  // The time of day is dropped, so any time on a day finds the same period.
  const std::string day = ado::FormatDateLiteral(i_dDate.ToDate().DateOnly());
  auto cn = ado::Connection::New();
  cn->Open(Variant(CommonDatabase(kPeriodSource, "The periods")));
  auto rs = ado::Recordset::New();
  // Only one row is fetched. When periods overlap, the ORDER BY below decides which one wins.
  rs->SetMaxRecords(1);
  // The latest STARTDATE wins, and ties go to the higher PERIODID. For example, periods 4 and 9
  // starting on the same day both containing the date give 9.
  rs->Open(Variant("SELECT PERIODID FROM HALVEXPERIOD WHERE STARTDATE <= " + day + " AND ENDDATE >= " + day +
                   " ORDER BY STARTDATE DESC, PERIODID DESC"),
           Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
  // A day outside every period gives 0 rather than raising.
  const int32_t id = rs->EOF_() ? 0 : rs->FieldValue(0).ToLong();
  rs->Close();
  cn->Close();
  return id;
}

com::ObjectPtr NewPeriod() { return std::make_shared<Period>(); }

const char* const kMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_HALVEXGENERALMTS_PERIOD_MEMBERS)};
const ClassRegistration kRegistration{
    {"HalvexGeneralMTS.Period", "Period", mts::TxAttribute::None, &NewPeriod, kMembers}};

}  // namespace

}  // namespace suite
