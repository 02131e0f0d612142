// The activity figures of the ERP imported into contract lines by "ZeqoContractMTS.ContractLine".
#include <map>
#include <string>
#include <vector>

#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "ErpLayout.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Values.h"
#include "ZeqoContractMTS/Contract.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoUtility/String.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

// The error source as the class has always spelled it for this member.
const char* const kImportSource = "ZeqoContractMTS.COntractLine.ImportActivityDetailsFromERP";

double Number(const Variant& v) { return Lib::IsNullOrBlank(v) ? 0.0 : v.ToDouble(); }

// A figure of the reply as the export row stores it: a blank figure as NULL.
Variant Figure(const Variant& v) { return Lib::IsNullOrBlank(v) ? Variant::Null() : Variant(v.ToDouble()); }

// The fields asked of a line's export rows, in this order: the first index of its (field, row) array.
namespace ExportRowField {
enum Value : int32_t { ResultDocNo, ResultLineNo };
}

// The plant's link identifier for the exchange.
int32_t ExchangeLink(const std::string& plant) {
  com::ObjectPtr oPlant = Lib::GetComponent("HalvexGeneral.Plant");
  std::vector<Variant> args{Variant(plant)};
  const Variant details = com::CallMethod(oPlant, "GetPlantDetails", args);
  return details.Arr().At(kPlantLink).ToLong();
}

// What the import keeps of the header: the alerts' receiver, the header maximum and expiry.
struct HeaderFacts {
  std::string buyer;
  double maxAmount;
  Variant expiry;
};

// The header's facts; 2539 when it is not active.
HeaderFacts ActiveHeader(ZeqoContract::IContract& reader, int32_t i_lContractId) {
  com::DictionaryPtr hdr = reader.GetContractHeaderDetails(
      i_lContractId, com::ArrayOf({"BUYERID", "MAXAMOUNT", "EXPIRYDATE", "HEADERSTATUS"}));
  const Variant vStatus = hdr->Item(Variant("HEADERSTATUS"));
  if (Lib::IsNullOrBlank(vStatus) || vStatus.ToLong() != EContractHeaderStatus::Active)
    Lib::RaiseProductError(EProductError::HeaderActionNotAllowed,
                           "Contract activity details cannot be imported if the status is not active");
  return {hdr->Item(Variant("BUYERID")).ToString(), Number(hdr->Item(Variant("MAXAMOUNT"))),
          hdr->Item(Variant("EXPIRYDATE"))};
}

// The lines exported to the plant, each at its position in the request and the reply.
struct ExportedLines {
  std::map<int32_t, int32_t> position;  // line -> position
  std::string contract;  // the ERP document of the first line
  com::SafeArray poNumbers;  // the ERP line number of each position
  std::string ids;  // the lines as long literals joined by " , "
};

// The export rows of the contract's lines for the plant (ResultRowsByLine); 2567 when there is none.
com::DictionaryPtr ExportRows(ZeqoContract::IContract& reader, int32_t i_lContractId, const std::string& i_sPlant) {
  com::DictionaryPtr exported = reader.GetExportContractDetails(i_lContractId, EContractResultType::ERP,
                                                                com::ArrayOf({"RESULTDOCNO", "RESULTLINENO"}),
                                                                Variant(int32_t(0)), Variant(i_sPlant));
  if (!exported || exported->Count() == 0) Lib::RaiseProductError(EProductError::NotExported);
  return exported;
}

// The exported lines in the order of the reader's keys.
ExportedLines PositionsOf(const com::Dictionary& exported) {
  const auto& lines = exported.Entries();
  const int32_t n = static_cast<int32_t>(lines.size());
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  ExportedLines e{{}, "", com::SafeArray::Vector(0, n - 1), ""};
  for (int32_t r = 0; r < n; ++r) {
    const com::SafeArray& rows = lines[r].item.Arr();
    if (r == 0) e.contract = rows.At(ExportRowField::ResultDocNo, rows.LBound(2)).ToString();
    e.poNumbers.At(r) = rows.At(ExportRowField::ResultLineNo, rows.LBound(2));
    const int32_t lLine = lines[r].key.ToLong();
    e.position[lLine] = r;
    e.ids += (e.ids.empty() ? "" : " , ") + f.Long(lLine);
  }
  return e;
}

// Asks the exchange for the lines' activity and answers the reply's "ERP" item (Empty when it has none).
Variant FetchActivity(int32_t lLink, ExportedLines& lines, const std::string& buyer, const Variant& errors) {
  auto request = com::Dictionary::New();
  request->Add(Variant("KNXID"), Variant(lLink));
  request->Add(Variant("CONTRACT"), Variant(lines.contract));
  request->Add(Variant("CONTRACTPONO"), Variant(std::move(lines.poNumbers)));
  request->Add(Variant("BUYERID"), Variant(buyer));
  com::ObjectPtr oExchange = Lib::GetComponent("HalvexExchange.Out");
  std::vector<Variant> args{Variant(int32_t(EactionType::Fetch)), Variant(int32_t(EExchangeDocType::CONTRACT_OUT)),
                            Variant(request), errors};
  const Variant answer = com::CallMethod(oExchange, "ProcessRequest", args);
  if (answer.IsObject() && answer.Obj())
    if (auto d = std::dynamic_pointer_cast<com::Dictionary>(answer.Obj())) return d->Item(Variant("ERP"));
  return Variant();
}

// Writes the reply's figures into the lines' export rows of the plant, in one batch, on the scope's connection.
void StoreActivity(Lib::Query& q, int32_t i_lContractId, const std::string& i_sPlant, const ExportedLines& lines,
                   const com::SafeArray& reply) {
  namespace R = ActivityImportReply;
  ZeqoUtility::IString& sql = q.Sql();
  sql.Add(" SELECT CONTRACTLINEID,CALLEDQUANTITY,CALLEDAMOUNT,INVOICEDAMOUNT,INVOICEDQUANTITY ");
  sql.Add(ResultRowsFrom(i_lContractId, std::nullopt, &i_sPlant, EContractResultType::ERP));
  sql.Add(" AND CONTRACTLINEID IN ( " + lines.ids + " ) ");
  q.OpenConnection();
  // The header first, as every writer of the contract holds it: two imports of one contract, or an import
  // and a booking, run one after the other, and each sums the export rows the one before wrote.
  ContractUtility::HoldHeader(i_lContractId, q.Connection());
  auto rs = q.OpenBatch(sql.Value(), true);
  sql.Reset();
  const int32_t r0 = reply.LBound(1);
  while (!rs->EOF_()) {
    const int32_t r = r0 + lines.position.at(rs->Collect(Variant("CONTRACTLINEID")).ToLong());
    rs->SetCollect(Variant("CALLEDQUANTITY"), Figure(reply.At(r, R::CalledQuantity)));
    rs->SetCollect(Variant("CALLEDAMOUNT"), Figure(reply.At(r, R::CalledAmount)));
    rs->SetCollect(Variant("INVOICEDAMOUNT"), Figure(reply.At(r, R::InvoicedAmount)));
    rs->SetCollect(Variant("INVOICEDQUANTITY"), Figure(reply.At(r, R::InvoicedQuantity)));
    rs->MoveNext();
  }
  q.WriteBatch(*rs);
  rs->Close();
}

// The line's totals over its export rows of every plant written to the line, and its threshold alerts raised.
void UpdateLineTotals(Lib::Query& q, IContractLine& self, ZeqoContract::IContract& reader, ZeqoGeneral::IAlert& alert,
                      int32_t i_lContractId, int32_t lLine, const std::string& buyer) {
  ZeqoUtility::IString& sql = q.Sql();
  sql.Add(" SELECT SUM(CALLEDQUANTITY) CALLQUAN, SUM(CALLEDAMOUNT)CALLAMOUNT, ");
  sql.Add(" SUM(INVOICEDAMOUNT)INVOICEAMOUNT, SUM(INVOICEDQUANTITY)INVOICEQUANTITY ");
  sql.Add(ResultRowsFrom(i_lContractId, lLine, nullptr, EContractResultType::ERP));
  ado::Recordset& sums = q.Read(sql.Value());
  sql.Reset();
  const double dCalledQty = Number(sums.Collect(Variant("CALLQUAN")));
  const double dCalledAmt = Number(sums.Collect(Variant("CALLAMOUNT")));
  const double dInvoicedAmt = Number(sums.Collect(Variant("INVOICEAMOUNT")));
  const double dInvoicedQty = Number(sums.Collect(Variant("INVOICEQUANTITY")));
  sums.Close();
  auto totals = com::Dictionary::New();
  totals->Add(Variant("CALLEDQUANTITY"), Variant(dCalledQty));
  totals->Add(Variant("CALLEDAMOUNT"), Variant(dCalledAmt));
  totals->Add(Variant("INVOICEDAMOUNT"), Variant(dInvoicedAmt));
  totals->Add(Variant("INVOICEDQUANTITY"), Variant(dInvoicedQty));
  self.UpdateContractLine(i_lContractId, totals, Variant(lLine));

  com::DictionaryPtr line =
      reader.GetContractLineDetails(i_lContractId, lLine, com::ArrayOf({"MAXQUANTITY", "MAXAMOUNT", "EXPIRYDATE"}));
  const Variant vExpiry = line->Item(Variant("EXPIRYDATE"));
  // A blank line maximum sets no limit.
  const Variant vMaxAmount = line->Item(Variant("MAXAMOUNT"));
  if (!Lib::IsNullOrBlank(vMaxAmount) && dCalledAmt + dInvoicedAmt > vMaxAmount.ToDouble())
    RaiseThresholdAlert(alert, buyer, EAlertType::ContractAmountExceeds, i_lContractId, Variant(lLine), vExpiry);
  const Variant vMaxQuantity = line->Item(Variant("MAXQUANTITY"));
  if (!Lib::IsNullOrBlank(vMaxQuantity) && dCalledQty + dInvoicedQty > vMaxQuantity.ToDouble())
    RaiseThresholdAlert(alert, buyer, EAlertType::ContractQuantityExceeds, i_lContractId, Variant(lLine), vExpiry);
}

// The header's called and invoiced amounts over every export row of the contract, whichever plant it was
// exported to; the scope's connection is closed after the read.
std::pair<double, double> HeaderSums(Lib::Query& q, int32_t i_lContractId) {
  ZeqoUtility::IString& sql = q.Sql();
  sql.Add(" SELECT SUM(CALLEDAMOUNT)CALLAMOUNT, SUM(INVOICEDAMOUNT)INVOICEAMOUNT ");
  sql.Add(ResultRowsFrom(i_lContractId, std::nullopt, nullptr, EContractResultType::ERP));
  ado::Recordset& sums = q.Read(sql.Value());
  q.ReleaseSql();
  const std::pair<double, double> result{Number(sums.Collect(Variant("CALLAMOUNT"))),
                                         Number(sums.Collect(Variant("INVOICEAMOUNT")))};
  sums.Close();
  q.Disconnect();
  return result;
}

}  // namespace

Variant ContractLine::ImportActivityDetailsFromERP(int32_t i_lContractId, const std::string& i_sPlant,
                                                   Variant& o_oDicError) {
  ZEQO_CALL_SCOPE;
  Variant vReply;
  // No vote when the exchange has no reply: the vote is cast by the body.
  Lib::Query::Run(kImportSource, Lib::Vote::None, [&](Lib::Query& q) {
    q.OnFailure([] { Lib::SetAbort(); });
    const int32_t lLink = ExchangeLink(i_sPlant);
    auto reader = ContractReader();
    com::DictionaryPtr exported = ExportRows(*reader, i_lContractId, i_sPlant);
    const HeaderFacts header = ActiveHeader(*reader, i_lContractId);
    ExportedLines lines = PositionsOf(*exported);
    exported.reset();
    vReply = FetchActivity(lLink, lines, header.buyer, o_oDicError);
    if (vReply.IsEmpty()) return;
    StoreActivity(q, i_lContractId, i_sPlant, lines, vReply.Arr());

    auto alert = Lib::GetComponentAs<ZeqoGeneral::IAlert>("ZeqoGeneral.Alert");
    // The lines in identifier order, the order in which every writer changes a contract's lines.
    for (const auto& entry : lines.position)
      UpdateLineTotals(q, *this, *reader, *alert, i_lContractId, entry.first, header.buyer);
    const auto [dCalled, dInvoiced] = HeaderSums(q, i_lContractId);
    reader.reset();

    auto totals = com::Dictionary::New();
    totals->Add(Variant("CALLEDAMOUNT"), Variant(dCalled));
    totals->Add(Variant("INVOICEDAMOUNT"), Variant(dInvoiced));
    Lib::GetComponentAs<IContract>("ZeqoContractMTS.Contract")->UpdateContractHeader(i_lContractId, totals);
    if (dCalled + dInvoiced > header.maxAmount)
      RaiseThresholdAlert(*alert, header.buyer, EAlertType::ContractAmountExceeds, i_lContractId, Variant::Null(),
                          header.expiry);
    Lib::SetComplete();
  });
  return vReply;
}

}  // namespace ZeqoContractMTS
