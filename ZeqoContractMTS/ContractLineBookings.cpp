// The bookings of "ZeqoContractMTS.ContractLine": called and invoiced values of contract lines, per calling
// application, with the threshold alerts of called values.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Text.h"
#include "Lib/Lib_Values.h"
#include "ZeqoContractMTS/Contract.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoUtility/String.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

// A total after a booking: a blank total counts as no value, so the new total is the booked value itself.
double Moved(const Variant& total, double by) { return Lib::IsNullOrBlank(total) ? by : total.ToDouble() + by; }

// The values of one table's columns in the held row, by the hold's own list of them (a NULL column as empty
// text, no row: every column Empty). Read by name without a record built for them while the header is held.
class HeldValues {
 public:
  explicit HeldValues(std::span<const char* const> columns) : columns_(columns), values_(columns.size()) {}
  std::span<const char* const> Columns() const { return columns_; }
  Variant& At(size_t i) { return values_[i]; }
  const Variant& operator[](const char* column) const {
    for (size_t i = 0; i < columns_.size(); ++i)
      if (std::strcmp(columns_[i], column) == 0) return values_[i];
    static const Variant kNone;
    return kNone;
  }

 private:
  std::span<const char* const> columns_;
  std::vector<Variant> values_;
};

double ValueOf(const HeldValues& rec, const char* key) {
  const Variant& v = rec[key];
  return Lib::IsNullOrBlank(v) ? 0.0 : v.ToDouble();
}

// The strict overrun test on the totals before the booking; a blank maximum sets no limit.
bool Overruns(const HeldValues& rec, const char* called, const char* invoiced, const char* maximum) {
  const Variant& vMax = rec[maximum];
  if (Lib::IsNullOrBlank(vMax)) return false;
  return ValueOf(rec, called) + ValueOf(rec, invoiced) > vMax.ToDouble();
}

bool ValueControl(const HeldValues& rec) {
  const Variant& v = rec["VALUECONTROL"];
  return !Lib::IsNullOrBlank(v) && v.ToBool();
}

// The line's and the header's totals for this booking, read as the contract queries give them with the rows held for
// the booking's transaction, so that a booking running at the same time waits and then reads this one's totals (the
// data layer makes the locking read one of SQLite's writer lock, taken before the read runs). One statement holds
// both, the header first (the rows of a locking read are locked in the order its FROM names their tables), as every
// writer of a contract holds it: a header deletion waits for the booking, or the booking finds the header and its
// line gone and fails on the line, which takes its result row back with the transaction. The header is held for as
// few requests as the booking can send.
struct Totals {
  HeldValues line, header;
};

Totals HoldAndRead(Lib::Query& q, int32_t i_lHeaderId, int32_t i_lLineId, std::span<const char* const> lineColumns,
                   std::span<const char* const> headerColumns) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  std::string sql = "SELECT ";
  const auto add = [&](const char* table, std::span<const char* const> columns) {
    for (const char* c : columns) {
      if (sql.size() > 7) sql += ',';
      sql.append(table).append(".").append(c);
    }
  };
  add("H", headerColumns);
  add("L", lineColumns);
  sql += " FROM CONTRACTHEADER H INNER JOIN CONTRACTLINE L ON L.CONTRACTHEADERID = H.CONTRACTHEADERID WHERE "
         "H.CONTRACTHEADERID = " +
         f.Long(i_lHeaderId) + " AND L.CONTRACTLINEID = " + f.Long(i_lLineId) + " FOR UPDATE";
  ado::Recordset& rs = q.Read(sql);
  Totals t{HeldValues(lineColumns), HeldValues(headerColumns)};
  if (!rs.EOF_()) {
    int32_t i = 0;
    for (HeldValues* table : {&t.header, &t.line})
      for (size_t k = 0; k < table->Columns().size(); ++k) {
        Variant v = rs.FieldValue(i++);
        table->At(k) = v.IsNull() ? Variant("") : std::move(v);
      }
  }
  rs.Close();
  return t;
}

// A booking fails as a whole: whichever of its statements fails (also one of the line's or the header's update),
// the booking fails and dooms its transaction. So none of them needs a savepoint that keeps the transaction
// usable after it: on PostgreSQL each would be a subtransaction of its own, and a held row that a subtransaction
// then changes needs a lock record shared by the two, all while the header is held. The caller's setting comes
// back when the booking ends.
class WholeBooking {
 public:
  explicit WholeBooking(Lib::Query& q) : cn_(std::dynamic_pointer_cast<ado::Connection>(q.Connection())) {
    if (cn_) before_ = cn_->SetFailuresEndTransaction(true);
  }
  ~WholeBooking() {
    if (cn_ && cn_->IsOpen()) cn_->SetFailuresEndTransaction(before_);
  }
  WholeBooking(const WholeBooking&) = delete;
  WholeBooking& operator=(const WholeBooking&) = delete;

 private:
  std::shared_ptr<ado::Connection> cn_;
  bool before_ = false;
};

// The text that reads the application's result row of the line (result type 2); built before the header is
// held, as every text of the booking that does not depend on what the hold reads.
std::string ResultRowText(Lib::Query& q, const char* columns, int32_t i_lHeaderId, int32_t i_lLineId,
                          const std::string& app) {
  ZeqoUtility::IString& sql = q.Sql();
  sql.Reset();
  sql.Add(columns);
  sql.Add(ResultRowsFrom(i_lHeaderId, i_lLineId, &app, EContractResultType::Procurement));
  return sql.Value();
}

// A column of the result row by its place in ResultRowText's list.
void Move(ado::Recordset& rs, int32_t column, double by) {
  rs.SetFieldValue(column, Variant(Moved(rs.FieldValue(column), by)));
}

std::shared_ptr<IContract> HeaderClass() { return Lib::GetComponentAs<IContract>("ZeqoContractMTS.Contract"); }

// The amount in the header's currency: converted when the caller's code differs without regard to case.
double InHeaderCurrency(int32_t i_lHeaderId, double amount, const std::string& code) {
  com::DictionaryPtr hdr = ContractReader()->GetContractHeaderDetails(i_lHeaderId, com::ArrayOf({"CURRENCYCODE"}));
  const std::string target = hdr->Item(Variant("CURRENCYCODE")).ToString();
  if (Lib::SameText(code, target)) return amount;
  com::ObjectPtr oCurrency = Lib::GetComponent("VylCommon.Currency");
  return com::CallMethod(
             oCurrency, "ConvertAmount",
             {Variant(code), Variant(target), Variant(com::Currency::FromDouble(amount)), Variant(com::Date::Today())})
      .ToCurrency()
      .ToDouble();
}

}  // namespace

void ContractLine::UpdateCalledValues(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                      const std::string& i_sUniqApplicationID, double i_fCalledQuantity,
                                      double i_fCalledAmount) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kLineClass, "UpdateCalledValues", Lib::Vote::Commit, [&](Lib::Query& q) {
    q.OpenConnection();
    const WholeBooking whole(q);
    const std::string resultRow = ResultRowText(q, "SELECT CALLEDQUANTITY,CALLEDAMOUNT", i_lContractHeaderId,
                                                i_lContractLineId, i_sUniqApplicationID);
    const std::shared_ptr<IContract> header = HeaderClass();
    static constexpr const char* kLine[] = {"CALLEDQUANTITY", "CALLEDAMOUNT",     "VALUECONTROL",   "MAXAMOUNT",
                                            "MAXQUANTITY",    "INVOICEDQUANTITY", "INVOICEDAMOUNT", "EXPIRYDATE"};
    static constexpr const char* kHeader[] = {"BUYERID",        "CALLEDAMOUNT", "MAXAMOUNT",
                                              "INVOICEDAMOUNT", "VALUECONTROL", "EXPIRYDATE"};
    const Totals t = HoldAndRead(q, i_lContractHeaderId, i_lContractLineId, kLine, kHeader);
    const HeldValues& line = t.line;
    const HeldValues& hdr = t.header;

    // The application's row is created by its first booking and added to by every later one.
    auto rs = q.OpenImmediate(resultRow);
    if (rs->EOF_()) {
      auto row = com::Dictionary::New();
      row->Add(Variant("CONTRACTHEADERID"), Variant(i_lContractHeaderId));
      row->Add(Variant("CONTRACTLINEID"), Variant(i_lContractLineId));
      row->Add(Variant("PLANTCODE"), Variant(i_sUniqApplicationID));
      row->Add(Variant("RESULTTYPE"), Variant(int32_t(EContractResultType::Procurement)));
      row->Add(Variant("TIMESTAMP"), Variant(com::Date::Now()));
      row->Add(Variant("CALLEDQUANTITY"), Variant(i_fCalledQuantity));
      row->Add(Variant("CALLEDAMOUNT"), Variant(i_fCalledAmount));
      row->Add(Variant("ORDERSERIES"), Variant(""));
      com::ObjectPtr cn = q.Connection();
      Lib::InsertTable("CONTRACTRESULT", row, cn);
    } else {
      Move(*rs, 0, i_fCalledQuantity);  // CALLEDQUANTITY
      Move(*rs, 1, i_fCalledAmount);    // CALLEDAMOUNT
      rs->Update();
    }

    auto lineTotals = com::Dictionary::New();
    lineTotals->Add(Variant("CALLEDQUANTITY"), Variant(Moved(line["CALLEDQUANTITY"], i_fCalledQuantity)));
    lineTotals->Add(Variant("CALLEDAMOUNT"), Variant(Moved(line["CALLEDAMOUNT"], i_fCalledAmount)));
    UpdateContractLine(i_lContractHeaderId, lineTotals, Variant(i_lContractLineId));

    bool bLineQuantity = false, bLineAmount = false;
    if (ValueControl(line)) {
      bLineQuantity = Overruns(line, "CALLEDQUANTITY", "INVOICEDQUANTITY", "MAXQUANTITY");
      bLineAmount = Overruns(line, "CALLEDAMOUNT", "INVOICEDAMOUNT", "MAXAMOUNT");
    }

    auto hdrTotals = com::Dictionary::New();
    hdrTotals->Add(Variant("CALLEDAMOUNT"), Variant(Moved(hdr["CALLEDAMOUNT"], i_fCalledAmount)));
    header->UpdateContractHeader(i_lContractHeaderId, hdrTotals);
    const bool bHeaderAmount = ValueControl(hdr) && Overruns(hdr, "CALLEDAMOUNT", "INVOICEDAMOUNT", "MAXAMOUNT");

    if (bHeaderAmount || bLineAmount || bLineQuantity) {
      auto alert = Lib::GetComponentAs<ZeqoGeneral::IAlert>("ZeqoGeneral.Alert");
      const std::string buyer = hdr["BUYERID"].ToString();
      const Variant& vLineExpiry = line["EXPIRYDATE"];
      const Variant vLineExpiryOrNull = Lib::IsNullOrBlank(vLineExpiry) ? Variant::Null() : vLineExpiry;
      const Variant vLine(i_lContractLineId);
      if (bHeaderAmount)
        RaiseThresholdAlert(*alert, buyer, EAlertType::ContractAmountExceeds, i_lContractHeaderId, vLine,
                            hdr["EXPIRYDATE"]);
      else if (bLineAmount)
        RaiseThresholdAlert(*alert, buyer, EAlertType::ContractAmountExceeds, i_lContractHeaderId, vLine,
                            vLineExpiryOrNull);
      if (bLineQuantity)
        RaiseThresholdAlert(*alert, buyer, EAlertType::ContractQuantityExceeds, i_lContractHeaderId, vLine,
                            vLineExpiryOrNull);
    }
  });
}

void ContractLine::UpdateCalledValues21(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                        const std::string& i_sUniqApplicationID, double i_fCalledQuantity,
                                        double i_fCalledAmount, const std::string& i_sCurrencyCode) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kLineClass, "UpdateCalledValues21", Lib::Vote::Commit, [&](Lib::Query&) {
    const double amount = InHeaderCurrency(i_lContractHeaderId, i_fCalledAmount, i_sCurrencyCode);
    UpdateCalledValues(i_lContractHeaderId, i_lContractLineId, i_sUniqApplicationID, i_fCalledQuantity, amount);
  });
}

void ContractLine::UpdateInvoicedValues(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                        const std::string& i_sUniqApplicationID, double i_fInvoicedQuantity,
                                        double i_fInvoicedAmount) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kLineClass, "UpdateInvoicedValues", Lib::Vote::Commit, [&](Lib::Query& q) {
    q.OpenConnection();
    const WholeBooking whole(q);
    const std::string resultRow =
        ResultRowText(q, "SELECT CALLEDQUANTITY,CALLEDAMOUNT,INVOICEDQUANTITY,INVOICEDAMOUNT", i_lContractHeaderId,
                      i_lContractLineId, i_sUniqApplicationID);
    const std::shared_ptr<IContract> header = HeaderClass();
    static constexpr const char* kLine[] = {"CALLEDQUANTITY", "CALLEDAMOUNT", "INVOICEDQUANTITY", "INVOICEDAMOUNT"};
    static constexpr const char* kHeader[] = {"CALLEDAMOUNT", "INVOICEDAMOUNT"};
    const Totals t = HoldAndRead(q, i_lContractHeaderId, i_lContractLineId, kLine, kHeader);
    auto rs = q.OpenImmediate(resultRow);
    if (rs->EOF_()) throw com::Error(123, "", "");  // the application has booked nothing for the line
    Move(*rs, 0, -i_fInvoicedQuantity);  // CALLEDQUANTITY
    Move(*rs, 2, i_fInvoicedQuantity);   // INVOICEDQUANTITY
    Move(*rs, 1, -i_fInvoicedAmount);    // CALLEDAMOUNT
    Move(*rs, 3, i_fInvoicedAmount);     // INVOICEDAMOUNT
    rs->Update();

    auto lineTotals = com::Dictionary::New();
    auto moveLine = [&](const char* column, double by) {
      lineTotals->Add(Variant(column), Variant(Moved(t.line[column], by)));
    };
    moveLine("CALLEDQUANTITY", -i_fInvoicedQuantity);
    moveLine("CALLEDAMOUNT", -i_fInvoicedAmount);
    moveLine("INVOICEDQUANTITY", i_fInvoicedQuantity);
    moveLine("INVOICEDAMOUNT", i_fInvoicedAmount);
    UpdateContractLine(i_lContractHeaderId, lineTotals, Variant(i_lContractLineId));

    auto hdrTotals = com::Dictionary::New();
    hdrTotals->Add(Variant("CALLEDAMOUNT"), Variant(Moved(t.header["CALLEDAMOUNT"], -i_fInvoicedAmount)));
    hdrTotals->Add(Variant("INVOICEDAMOUNT"), Variant(Moved(t.header["INVOICEDAMOUNT"], i_fInvoicedAmount)));
    header->UpdateContractHeader(i_lContractHeaderId, hdrTotals);
  });
}

void ContractLine::UpdateInvoicedValues21(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                          const std::string& i_sUniqApplicationID, double i_fInvoicedQuantity,
                                          double i_fInvoicedAmount, const std::string& i_sCurrencyCode) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kLineClass, "UpdateInvoicedValues21", Lib::Vote::Commit, [&](Lib::Query&) {
    const double amount = InHeaderCurrency(i_lContractHeaderId, i_fInvoicedAmount, i_sCurrencyCode);
    UpdateInvoicedValues(i_lContractHeaderId, i_lContractLineId, i_sUniqApplicationID, i_fInvoicedQuantity, amount);
  });
}

}  // namespace ZeqoContractMTS
