// The bookings of "ZeqoContractMTS.ContractLine": called and invoiced values of contract lines, per calling
// application, with the threshold alerts of called values.
#include <string>
#include <vector>

#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoContractMTS/Contract.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoUtility/String.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

Variant Names(std::initializer_list<const char*> names) {
  std::vector<Variant> items;
  for (const char* n : names) items.emplace_back(n);
  return Variant(com::SafeArray::Vector(std::move(items)));
}

// A total after a booking: a blank total counts as no value, so the new total is the booked value itself.
double Moved(const Variant& total, double by) { return IsBlank(total) ? by : total.ToDouble() + by; }

double ValueOf(const com::DictionaryPtr& rec, const char* key) {
  const Variant v = rec->Item(Variant(key));
  return IsBlank(v) ? 0.0 : v.ToDouble();
}

// The strict overrun test on the totals before the booking; a blank maximum sets no limit.
bool Overruns(const com::DictionaryPtr& rec, const char* called, const char* invoiced, const char* maximum) {
  const Variant vMax = rec->Item(Variant(maximum));
  if (IsBlank(vMax)) return false;
  return ValueOf(rec, called) + ValueOf(rec, invoiced) > vMax.ToDouble();
}

bool ValueControl(const com::DictionaryPtr& rec) {
  const Variant v = rec->Item(Variant("VALUECONTROL"));
  return !IsBlank(v) && v.ToBool();
}

// Holds the line's and the header's rows for this booking's transaction, so that a booking running at the same
// time waits and then reads this one's totals. SQLite's transactions take the writer lock when they begin.
void HoldRows(Held& h, int32_t i_lHeaderId, int32_t i_lLineId) {
  if (h.Connection().Provider() != "PostgreSQL") return;
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  const std::string hdr = f.Long(i_lHeaderId);
  h.Read("SELECT CONTRACTLINEID FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + hdr +
         " AND CONTRACTLINEID = " + f.Long(i_lLineId) + " FOR UPDATE");
  h.Read("SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + hdr + " FOR UPDATE");
}

// The application's result row of the line (result type 2), as the existence test and the SELECT name it.
bool HasResultRow(Held& h, int32_t i_lHeaderId, int32_t i_lLineId, const std::string& app) {
  return Lib::CheckIfExistsInTable(
      "CONTRACTRESULT",
      Names({"CONTRACTHEADERID", "CONTRACTLINEID", "PLANTCODE", "RESULTTYPE"}),
      Vec({Variant(i_lHeaderId), Variant(i_lLineId), Variant(app),
           Variant(int32_t(EContractResultType::Procurement))}),
      Vec({Variant(false), Variant(false), Variant(true), Variant(false)}), Variant(h.Cnn()));
}

void AddResultRowWhere(ZeqoUtility::IString& sql, int32_t i_lHeaderId, int32_t i_lLineId, const std::string& app) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  sql.Add(" FROM CONTRACTRESULT");
  sql.Add(" WHERE CONTRACTHEADERID = ");
  sql.Add(f.Long(i_lHeaderId));
  sql.Add(" AND CONTRACTLINEID = ");
  sql.Add(f.Long(i_lLineId));
  sql.Add(" AND PLANTCODE = ");
  sql.Add(f.String(app));
  sql.Add(" AND RESULTTYPE = ");
  sql.Add(f.Long(EContractResultType::Procurement));
}

void Move(ado::Recordset& rs, const char* column, double by) {
  rs.SetCollect(Variant(column), Variant(Moved(rs.Collect(Variant(column)), by)));
}

std::shared_ptr<IContract> HeaderClass() {
  return Offering<IContract>(Lib::GetComponent("ZeqoContractMTS.Contract"), "ZeqoContractMTS.Contract");
}

// One threshold alert to the header's buyer.
void RaiseThreshold(ZeqoGeneral::IAlert& alert, const std::string& buyer, int32_t alertType, int32_t i_lHeaderId,
                    int32_t i_lLineId, const Variant& expiry) {
  com::SafeArray entry = com::SafeArray::Vector(0, 10);
  entry.At(0) = Variant(int32_t(ENotificationType::MAILANDWEBALERT));
  entry.At(1) = Variant(alertType);
  entry.At(2) = Variant(i_lHeaderId);
  entry.At(3) = Variant(i_lLineId);
  entry.At(4) = Variant(com::Date::Today());
  entry.At(5) = expiry;
  entry.At(6) = Variant("");
  for (int i = 7; i <= 10; ++i) entry.At(i) = Variant::Null();
  auto alerts = com::Dictionary::New();
  alerts->Add(Variant(buyer), Variant(std::move(entry)));
  alert.RaiseAlerts(alerts);
}

// The amount in the header's currency: converted when the caller's code differs without regard to case.
double InHeaderCurrency(int32_t i_lHeaderId, double amount, const std::string& code) {
  com::DictionaryPtr hdr = ContractReader()->GetContractHeaderDetails(i_lHeaderId, Names({"CURRENCYCODE"}));
  const std::string target = hdr->Item(Variant("CURRENCYCODE")).ToString();
  if (com::SameTextIgnoringCase(code, target)) return amount;
  com::ObjectPtr oCurrency = Lib::GetComponent("VylCommon.Currency");
  std::vector<Variant> args{Variant(code), Variant(target), Variant(com::Currency::FromDouble(amount)),
                            Variant(com::Date::Today())};
  return oCurrency->Invoke("ConvertAmount", com::DispKind::Method, args).ToCurrency().ToDouble();
}

}  // namespace

void ContractLine::UpdateCalledValues(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                      const std::string& i_sUniqApplicationID, double i_fCalledQuantity,
                                      double i_fCalledAmount) {
  ZEQO_CALL_SCOPE;
  Frame("UpdateCalledValues", Vote::Yes, [&](Held& h) {
    h.Open();
    HoldRows(h, i_lContractHeaderId, i_lContractLineId);
    ZeqoUtility::IString& sql = h.Sql();
    if (!HasResultRow(h, i_lContractHeaderId, i_lContractLineId, i_sUniqApplicationID)) {
      auto row = com::Dictionary::New();
      row->Add(Variant("CONTRACTHEADERID"), Variant(i_lContractHeaderId));
      row->Add(Variant("CONTRACTLINEID"), Variant(i_lContractLineId));
      row->Add(Variant("PLANTCODE"), Variant(i_sUniqApplicationID));
      row->Add(Variant("RESULTTYPE"), Variant(int32_t(EContractResultType::Procurement)));
      row->Add(Variant("TIMESTAMP"), Variant(com::Date::Now()));
      row->Add(Variant("CALLEDQUANTITY"), Variant(i_fCalledQuantity));
      row->Add(Variant("CALLEDAMOUNT"), Variant(i_fCalledAmount));
      row->Add(Variant("ORDERSERIES"), Variant(""));
      com::ObjectPtr cn = h.Cnn();
      Lib::InsertTable("CONTRACTRESULT", row, cn);
    } else {
      sql.Add("SELECT CALLEDQUANTITY,CALLEDAMOUNT");
      AddResultRowWhere(sql, i_lContractHeaderId, i_lContractLineId, i_sUniqApplicationID);
      auto rs = h.OpenImmediate(sql.Value());
      Move(*rs, "CALLEDQUANTITY", i_fCalledQuantity);
      Move(*rs, "CALLEDAMOUNT", i_fCalledAmount);
      rs->Update();
    }

    auto reader = ContractReader();
    com::DictionaryPtr line = reader->GetContractLineDetails(
        i_lContractHeaderId, i_lContractLineId,
        Names({"CALLEDQUANTITY", "CALLEDAMOUNT", "VALUECONTROL", "MAXAMOUNT", "MAXQUANTITY", "INVOICEDQUANTITY",
               "INVOICEDAMOUNT", "EXPIRYDATE"}));
    auto lineTotals = com::Dictionary::New();
    lineTotals->Add(Variant("CALLEDQUANTITY"),
                    Variant(Moved(line->Item(Variant("CALLEDQUANTITY")), i_fCalledQuantity)));
    lineTotals->Add(Variant("CALLEDAMOUNT"), Variant(Moved(line->Item(Variant("CALLEDAMOUNT")), i_fCalledAmount)));
    UpdateContractLine(i_lContractHeaderId, lineTotals, Variant(i_lContractLineId));

    bool bLineQuantity = false, bLineAmount = false;
    if (ValueControl(line)) {
      bLineQuantity = Overruns(line, "CALLEDQUANTITY", "INVOICEDQUANTITY", "MAXQUANTITY");
      bLineAmount = Overruns(line, "CALLEDAMOUNT", "INVOICEDAMOUNT", "MAXAMOUNT");
    }

    com::DictionaryPtr hdr = reader->GetContractHeaderDetails(
        i_lContractHeaderId, Names({"BUYERID", "CALLEDAMOUNT", "MAXAMOUNT", "INVOICEDAMOUNT", "VALUECONTROL",
                                    "EXPIRYDATE"}));
    reader.reset();
    auto hdrTotals = com::Dictionary::New();
    hdrTotals->Add(Variant("CALLEDAMOUNT"), Variant(Moved(hdr->Item(Variant("CALLEDAMOUNT")), i_fCalledAmount)));
    HeaderClass()->UpdateContractHeader(i_lContractHeaderId, hdrTotals);
    const bool bHeaderAmount = ValueControl(hdr) && Overruns(hdr, "CALLEDAMOUNT", "INVOICEDAMOUNT", "MAXAMOUNT");

    if (bHeaderAmount || bLineAmount || bLineQuantity) {
      auto alert = Offering<ZeqoGeneral::IAlert>(Lib::GetComponent("ZeqoGeneral.Alert"), "ZeqoGeneral.Alert");
      const std::string buyer = hdr->Item(Variant("BUYERID")).ToString();
      const Variant vLineExpiry = line->Item(Variant("EXPIRYDATE"));
      const Variant vLineExpiryOrNull = IsBlank(vLineExpiry) ? Variant::Null() : vLineExpiry;
      if (bHeaderAmount)
        RaiseThreshold(*alert, buyer, EAlertType::ContractAmountExceeds, i_lContractHeaderId, i_lContractLineId,
                       hdr->Item(Variant("EXPIRYDATE")));
      else if (bLineAmount)
        RaiseThreshold(*alert, buyer, EAlertType::ContractAmountExceeds, i_lContractHeaderId, i_lContractLineId,
                       vLineExpiryOrNull);
      if (bLineQuantity)
        RaiseThreshold(*alert, buyer, EAlertType::ContractQuantityExceeds, i_lContractHeaderId, i_lContractLineId,
                       vLineExpiryOrNull);
    }
  });
}

void ContractLine::UpdateCalledValues21(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                        const std::string& i_sUniqApplicationID, double i_fCalledQuantity,
                                        double i_fCalledAmount, const std::string& i_sCurrencyCode) {
  ZEQO_CALL_SCOPE;
  Frame("UpdateCalledValues21", Vote::Yes, [&](Held&) {
    const double amount = InHeaderCurrency(i_lContractHeaderId, i_fCalledAmount, i_sCurrencyCode);
    UpdateCalledValues(i_lContractHeaderId, i_lContractLineId, i_sUniqApplicationID, i_fCalledQuantity, amount);
  });
}

void ContractLine::UpdateInvoicedValues(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                        const std::string& i_sUniqApplicationID, double i_fInvoicedQuantity,
                                        double i_fInvoicedAmount) {
  ZEQO_CALL_SCOPE;
  Frame("UpdateInvoicedValues", Vote::Yes, [&](Held& h) {
    h.Open();
    HoldRows(h, i_lContractHeaderId, i_lContractLineId);
    if (!HasResultRow(h, i_lContractHeaderId, i_lContractLineId, i_sUniqApplicationID))
      throw com::Error(123, "", "");  // the application has booked nothing for the line
    ZeqoUtility::IString& sql = h.Sql();
    sql.Add("SELECT CALLEDQUANTITY,CALLEDAMOUNT,INVOICEDQUANTITY,INVOICEDAMOUNT");
    AddResultRowWhere(sql, i_lContractHeaderId, i_lContractLineId, i_sUniqApplicationID);
    auto rs = h.OpenImmediate(sql.Value());
    Move(*rs, "CALLEDQUANTITY", -i_fInvoicedQuantity);
    Move(*rs, "INVOICEDQUANTITY", i_fInvoicedQuantity);
    Move(*rs, "CALLEDAMOUNT", -i_fInvoicedAmount);
    Move(*rs, "INVOICEDAMOUNT", i_fInvoicedAmount);
    rs->Update();

    auto reader = ContractReader();
    com::DictionaryPtr line = reader->GetContractLineDetails(
        i_lContractHeaderId, i_lContractLineId,
        Names({"CALLEDQUANTITY", "CALLEDAMOUNT", "INVOICEDQUANTITY", "INVOICEDAMOUNT"}));
    auto lineTotals = com::Dictionary::New();
    auto moveLine = [&](const char* column, double by) {
      lineTotals->Add(Variant(column), Variant(Moved(line->Item(Variant(column)), by)));
    };
    moveLine("CALLEDQUANTITY", -i_fInvoicedQuantity);
    moveLine("CALLEDAMOUNT", -i_fInvoicedAmount);
    moveLine("INVOICEDQUANTITY", i_fInvoicedQuantity);
    moveLine("INVOICEDAMOUNT", i_fInvoicedAmount);
    UpdateContractLine(i_lContractHeaderId, lineTotals, Variant(i_lContractLineId));

    com::DictionaryPtr hdr =
        reader->GetContractHeaderDetails(i_lContractHeaderId, Names({"CALLEDAMOUNT", "INVOICEDAMOUNT"}));
    reader.reset();
    auto hdrTotals = com::Dictionary::New();
    hdrTotals->Add(Variant("CALLEDAMOUNT"), Variant(Moved(hdr->Item(Variant("CALLEDAMOUNT")), -i_fInvoicedAmount)));
    hdrTotals->Add(Variant("INVOICEDAMOUNT"),
                   Variant(Moved(hdr->Item(Variant("INVOICEDAMOUNT")), i_fInvoicedAmount)));
    HeaderClass()->UpdateContractHeader(i_lContractHeaderId, hdrTotals);
  });
}

void ContractLine::UpdateInvoicedValues21(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                          const std::string& i_sUniqApplicationID, double i_fInvoicedQuantity,
                                          double i_fInvoicedAmount, const std::string& i_sCurrencyCode) {
  ZEQO_CALL_SCOPE;
  Frame("UpdateInvoicedValues21", Vote::Yes, [&](Held&) {
    const double amount = InHeaderCurrency(i_lContractHeaderId, i_fInvoicedAmount, i_sCurrencyCode);
    UpdateInvoicedValues(i_lContractHeaderId, i_lContractLineId, i_sUniqApplicationID, i_fInvoicedQuantity, amount);
  });
}

}  // namespace ZeqoContractMTS
