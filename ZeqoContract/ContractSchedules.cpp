// The range and schedule checks of "ZeqoContract.Contract": quantity and amount limits of a line and its header,
// delivery schedules of a line and their dates and quantities.
#include "ContractClass.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Text.h"
#include "ZeqoUtility/String.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContract {

bool Contract::IsQtyAmountWithinRange(int32_t i_lContractHeaderId, int32_t i_lContractLineId, double i_fQtytoAdd,
                                      double i_fAmnttoAdd, const std::string& i_sCurrency) {
  ZEQO_CALL_SCOPE;
  // Reads the header and line limits and the running totals, then checks whether adding the given
  // quantity and amount keeps each enabled limit satisfied; the result is false if any check
  // fails.
  return Lib::Query::Run(kClass, "IsQtyAmountWithinRange", [&](Lib::Query&) {
    ObjectPtr oCurrency;
    bool bResult = true;
    DictionaryPtr oHeader = GetContractHeaderDetails(
        i_lContractHeaderId,
        com::ArrayOf({"VALUECONTROL", "CALLEDAMOUNT", "INVOICEDAMOUNT", "CURRENCYCODE", "MAXAMOUNT", "MINAMOUNT"}));
    DictionaryPtr oLineValues = GetContractLineDetails(
        i_lContractHeaderId, i_lContractLineId,
        com::ArrayOf({"VALUECONTROL", "CALLEDQUANTITY", "CALLEDAMOUNT", "INVOICEDQUANTITY", "INVOICEDAMOUNT",
                      "MAXQUANTITY", "MINQUANTITY", "MAXAMOUNT", "MINAMOUNT"}));
    double dAmount = i_fAmnttoAdd;
    const std::string sContractCurrency = ItemOf(oHeader, "CURRENCYCODE").ToString();
    // The amount is converted into the contract's currency at today's date only when the
    // currencies differ; the quantity is never converted.
    if (!Lib::SameText(sContractCurrency, i_sCurrency)) {
      oCurrency = Lib::GetComponent("VylCommon.Currency");
      dAmount = com::CallMethod(oCurrency, "ConvertAmount",
                                {Variant(i_sCurrency), Variant(sContractCurrency),
                                 Variant(com::Currency::FromDouble(i_fAmnttoAdd)), Variant(com::Date::Today())})
                    .ToCurrency()
                    .ToDouble();
      // The currency component is released as soon as the conversion is done.
      oCurrency.reset();
    }
    // A total is outside a limit only when strictly below the minimum or above the maximum.
    auto outside = [](double total, const Variant& minimum, const Variant& maximum) {
      return total < minimum.ToDouble() || total > maximum.ToDouble();
    };
    auto amount = [](const Variant& v) {
      std::string s = com::Trim(v.ToString());
      // Blank totals count as 0, so a line with no calls or invoices yet is measured by the added
      // values alone.
      return s.empty() ? 0.0 : v.ToDouble();
    };
    // Line limits apply only when the line's VALUECONTROL is set; for example, called 40 plus
    // invoiced 10 plus 5 to add gives 55, which fails a MAXQUANTITY of 50.
    if (ItemOf(oLineValues, "VALUECONTROL").ToBool()) {
      const double dQty =
          amount(ItemOf(oLineValues, "CALLEDQUANTITY")) + amount(ItemOf(oLineValues, "INVOICEDQUANTITY")) + i_fQtytoAdd;
      if (outside(dQty, ItemOf(oLineValues, "MINQUANTITY"), ItemOf(oLineValues, "MAXQUANTITY"))) bResult = false;
      const double dAmt =
          amount(ItemOf(oLineValues, "CALLEDAMOUNT")) + amount(ItemOf(oLineValues, "INVOICEDAMOUNT")) + dAmount;
      if (outside(dAmt, ItemOf(oLineValues, "MINAMOUNT"), ItemOf(oLineValues, "MAXAMOUNT"))) bResult = false;
    }
    // The header check is independent of the line check and uses only amounts, each in the
    // contract currency.
    if (ItemOf(oHeader, "VALUECONTROL").ToBool()) {
      const double dAmt = dAmount + amount(ItemOf(oHeader, "CALLEDAMOUNT")) + amount(ItemOf(oHeader, "INVOICEDAMOUNT"));
      if (outside(dAmt, ItemOf(oHeader, "MINAMOUNT"), ItemOf(oHeader, "MAXAMOUNT"))) bResult = false;
    }
    return bResult;
  });
}

DictionaryPtr Contract::GetContractDeliverySchedule(int32_t i_lContractHeaderId, const Variant& i_lContractLineId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetContractDeliverySchedule", [&](Lib::Query& q) -> DictionaryPtr {
    // A missing or zero line id drops the line filter, so schedules for every line of the header
    // are returned.
    const int32_t lLine = i_lContractLineId.IsMissing() ? 0 : i_lContractLineId.ToLong();
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add("SELECT CONTRACTLINEID, DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE");
    oSql.Add(" WHERE CONTRACTHEADERID=");
    oSql.Add(f.Long(i_lContractHeaderId));
    if (lLine != 0) {
      oSql.Add(" AND CONTRACTLINEID=");
      oSql.Add(f.Long(lLine));
    }
    // The ordering by line id is what lets the loop below group consecutive rows per line.
    oSql.Add(" ORDER BY CONTRACTLINEID ASC");
    q.Connection();
    auto rs = q.OpenDetached(oSql.Value(), Cursor::ForwardOnly);
    // With no schedule rows, null is returned, not an empty dictionary.
    DictionaryPtr oDic;
    if (!rs->EOF_()) {
      oDic = com::Dictionary::New();
      const int32_t iLine = IndexOf(rs, "CONTRACTLINEID"), iDate = IndexOf(rs, kDeliveryScheduleFields[0]),
                    iQty = IndexOf(rs, kDeliveryScheduleFields[1]);
      std::vector<std::pair<Variant, Variant>> rows;
      int32_t lCurrent = 0;
      auto addLine = [&] {
        // Each line's value is a 2-by-n array: row 0 holds the delivery dates and row 1 the
        // quantities.
        SafeArray a = SafeArray::Matrix(2, static_cast<int32_t>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
          a.At(0, static_cast<int32_t>(r)) = std::move(rows[r].first);
          a.At(1, static_cast<int32_t>(r)) = std::move(rows[r].second);
        }
        oDic->Add(Variant(lCurrent), Variant(std::move(a)));
        rows.clear();
      };
      while (!rs->EOF_()) {
        const int32_t lRowLine = rs->FieldValue(iLine).ToLong();
        if (!rows.empty() && lRowLine != lCurrent) addLine();
        lCurrent = lRowLine;
        rows.emplace_back(rs->FieldValue(iDate), rs->FieldValue(iQty));
        rs->MoveNext();
      }
      // The last group is flushed after the loop, and it holds at least one row because the
      // recordset was not empty.
      addLine();
    }
    return oDic;
  });
}

bool Contract::IsDelSchedulesWithinLineDelDates(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                                com::Date i_dDeliveryBeginDate, const Variant& i_dDeliveryEndDate) {
  ZEQO_CALL_SCOPE;
  // Searches for any schedule date outside the line's window and reports true only when none is
  // found.
  return Lib::Query::Run(kClass, "IsDelSchedulesWithinLineDelDates", [&](Lib::Query& q) -> bool {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add("SELECT DELIVERYDATE FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID=");
    oSql.Add(f.Long(i_lContractHeaderId));
    oSql.Add(" AND CONTRACTLINEID=");
    oSql.Add(f.Long(i_lContractLineId));
    // Without an end date, only dates before the begin date count as outside; dates equal to
    // either bound stay inside.
    if (i_dDeliveryEndDate.IsMissing()) {
      oSql.Add(" AND DELIVERYDATE < ");
      oSql.Add(f.Date(i_dDeliveryBeginDate));
    } else {
      oSql.Add(" AND (DELIVERYDATE < ");
      oSql.Add(f.Date(i_dDeliveryBeginDate));
      oSql.Add(" OR DELIVERYDATE > ");
      oSql.Add(f.Date(i_dDeliveryEndDate.ToDate()));
      oSql.Add(")");
    }
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    const bool bWithin = rs->EOF_();
    return bWithin;
  });
}

// Compares the sum of a line's scheduled quantities with the line's QUANTITY and returns false
// only when the sum is greater.
bool Contract::IsDelScheduleQtywithinLimits(int32_t i_lContractHeaderId, int32_t i_lContractLineId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "IsDelScheduleQtywithinLimits", [&](Lib::Query& q) -> bool {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add("SELECT SUM(QUANTITY) AS TOTALQUANTITY FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID=");
    oSql.Add(f.Long(i_lContractHeaderId));
    oSql.Add(" AND CONTRACTLINEID=");
    oSql.Add(f.Long(i_lContractLineId));
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    bool bWithin = true;
    // An aggregate query returns one row even when no schedules match, so this branch is normally
    // taken with a NULL total.
    if (!rs->EOF_()) {
      const Variant vTotal = rs->FieldValue(IndexOf(rs, "TOTALQUANTITY"));
      DictionaryPtr oLineValues =
          GetContractLineDetails(i_lContractHeaderId, i_lContractLineId, com::ArrayOf({Variant("QUANTITY")}));
      // A NULL sum (no schedules) compares as nothing; an empty QUANTITY ranks above any number.
      auto c = com::Compare(vTotal, ItemOf(oLineValues, "QUANTITY"));
      if (c && *c > 0) bWithin = false;
    }
    return bWithin;
  });
}

}  // namespace ZeqoContract
