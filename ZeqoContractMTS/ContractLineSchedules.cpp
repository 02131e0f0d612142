// "ZeqoContractMTS.ContractLine": delivery schedules of a line. These members cast no vote, and their error
// sources are spelt "ZeqContractMTS.ContractLine.<member>".
#include <string>

#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoUtility/String.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

// True only when the value holds a character other than a space; Empty, NULL, Missing and
// all-space text such as "   " count as absent.
bool Present(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsMissing()) return false;
  const std::string s = v.ToString();
  return s.find_first_not_of(' ') != std::string::npos;
}

}  // namespace

// Checks the date against the line's delivery period, refuses a date the line already has, and
// then inserts the row; the header hold, the period read and the duplicate test all come before
// the insert.
void ContractLine::InsertDeliverySchedule(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                          com::Date i_dDeliveryDate, double i_fQuantity) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run("ZeqContractMTS.ContractLine.InsertDeliverySchedule", Lib::Vote::None, [&](Lib::Query& q) {
    // The header is held before the line's period is read, so that neither changes before the row is written.
    ContractUtility::HoldHeader(i_lContractHeaderId, q.Connection());
    com::DictionaryPtr line;
    {
      // When the line is not found, both dates below stay Empty and no range check is made.
      auto reader = ContractReader();
      line = reader->GetContractLineDetails(i_lContractHeaderId, i_lContractLineId,
                                            com::ArrayOf({Variant("DELBEGINDT"), Variant("DELENDDT")}));
    }
    const Variant vBegin = line ? line->Item(Variant("DELBEGINDT")) : Variant();
    const Variant vEnd = line ? line->Item(Variant("DELENDDT")) : Variant();
    // The period is checked only when it has a begin date, and its end only when one is set; both
    // bounds are inclusive, so with a begin of 10 and an end of 20, a date of 20 is accepted and a
    // date of 21 raises ScheduleDateOutOfRange.
    if (Present(vBegin)) {
      const double d = i_dDeliveryDate.value;
      bool out = d < vBegin.ToDate().value;
      if (Present(vEnd) && d > vEnd.ToDate().value) out = true;
      if (out) Lib::RaiseProductError(EProductError::ScheduleDateOutOfRange);
    }
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add("INSERT INTO CONTRACTDELSCHEDULE( CONTRACTHEADERID, ");
    sql.Add(" CONTRACTLINEID, DELIVERYDATE, QUANTITY )");
    sql.Add(" VALUES(" + f.Long(i_lContractHeaderId) + ", " + f.Long(i_lContractLineId) + ", " +
            f.Date(i_dDeliveryDate) + ", " + f.Double(i_fQuantity) + ")");
    // The statement text is kept before the builder is released, because the existence check runs
    // between building and executing it.
    const std::string sInsert = sql.Value();
    q.ReleaseSql();
    // An existing row with the same header, line and date raises ScheduleDateExists, so this
    // method never adds a second schedule for one date of a line.
    if (Lib::CheckIfExistsInTable(
            "CONTRACTDELSCHEDULE", com::ArrayOf({"CONTRACTHEADERID", "CONTRACTLINEID", "DELIVERYDATE"}),
            com::ArrayOf({Variant(i_lContractHeaderId), Variant(i_lContractLineId), Variant(i_dDeliveryDate)}),
            com::ArrayOf({Variant(false), Variant(false), Variant(false)}), Variant(q.Connection())))
      Lib::RaiseProductError(EProductError::ScheduleDateExists);
    q.Execute(sInsert);
  });
}

// Changes only QUANTITY, and only of the line's existing rows whose DELIVERYDATE is a key of the
// dictionary; other rows keep their quantity, and keys that match no row are ignored, so no row is
// added or removed.
void ContractLine::UpdateDeliverySchedule(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                          const com::DictionaryPtr& i_oDicSchedules) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run("ZeqContractMTS.ContractLine.UpdateDeliverySchedule", Lib::Vote::None, [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add("SELECT DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE");
    sql.Add(" WHERE CONTRACTHEADERID=" + f.Long(i_lContractHeaderId));
    sql.Add(" AND CONTRACTLINEID=" + f.Long(i_lContractLineId));
    q.OpenConnection();
    // The header is held before the schedule rows are read into the batch, so that they cannot
    // change between the read and the write.
    ContractUtility::HoldHeader(i_lContractHeaderId, q.Connection());
    auto rs = q.OpenBatch(sql.Value(), true);
    const com::Dictionary& schedules = com::Deref(i_oDicSchedules);
    while (!rs->EOF_()) {
      // The date is read as a date value so that it matches dictionary keys that hold the same
      // date.
      const Variant date(rs->Collect(Variant("DELIVERYDATE")).ToDate());
      if (const Variant* qty = schedules.Find(date)) rs->SetCollect(Variant("QUANTITY"), Variant(qty->ToDouble()));
      rs->MoveNext();
    }
    q.WriteBatch(*rs);
  });
}

void ContractLine::DeleteDeliverySchedule(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                          const Variant& i_aDeliveryDates) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run("ZeqContractMTS.ContractLine.DeleteDeliverySchedule", Lib::Vote::None, [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    // The dates are joined into one IN list, so a single statement deletes them all.
    const com::SafeArray dates = i_aDeliveryDates.Arr();
    std::string sList;
    for (int32_t i = dates.LBound(); i <= dates.UBound(); ++i)
      sList += (sList.empty() ? "" : ",") + f.Date(dates.At(i).ToDate());
    if (sList.empty()) return;  // no date: nothing to delete
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add("DELETE FROM CONTRACTDELSCHEDULE");
    sql.Add(" WHERE CONTRACTHEADERID=" + f.Long(i_lContractHeaderId));
    sql.Add(" AND CONTRACTLINEID=" + f.Long(i_lContractLineId));
    sql.Add(" AND DELIVERYDATE IN(" + sList + ") ");
    q.OpenConnection();
    // The header is held only when there is something to delete, just before the statement runs.
    ContractUtility::HoldHeader(i_lContractHeaderId, q.Connection());
    q.Execute(sql.Value());
  });
}

}  // namespace ZeqoContractMTS
