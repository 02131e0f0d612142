// The activity figures of the ERP imported into contract lines by "ZeqoContractMTS.ContractLine".
#include <map>
#include <string>
#include <vector>

#include "ContractLineClass.h"
#include "ContractUtility.h"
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

// The plant's link identifier for the exchange: element 3 of its details.
int32_t ExchangeLink(const std::string& plant) {
  com::ObjectPtr oPlant = Lib::GetComponent("HalvexGeneral.Plant");
  std::vector<Variant> args{Variant(plant)};
  const Variant details = com::CallMethod(oPlant, "GetPlantDetails", args);
  return details.Arr().At(3).ToLong();
}

}  // namespace

Variant ContractLine::ImportActivityDetailsFromERP(int32_t i_lContractId, const std::string& i_sPlant,
                                                   Variant& o_oDicError) {
  ZEQO_CALL_SCOPE;
  Variant vReply;
  // No vote when the exchange has no reply: the vote is cast by the body.
  Lib::Query::Run(kImportSource, Lib::Vote::None, [&](Lib::Query& q) {
    try {
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      const int32_t lLink = ExchangeLink(i_sPlant);

      auto reader = ContractReader();
      com::DictionaryPtr exported = reader->GetExportContractDetails(i_lContractId, EContractResultType::ERP,
                                                                     com::ArrayOf({"RESULTDOCNO", "RESULTLINENO"}),
                                                                     Variant(int32_t(0)), Variant(i_sPlant));
      if (!exported || exported->Count() == 0) Lib::RaiseProductError(EProductError::NotExported);
      com::DictionaryPtr hdr = reader->GetContractHeaderDetails(
          i_lContractId, com::ArrayOf({"BUYERID", "MAXAMOUNT", "EXPIRYDATE", "HEADERSTATUS"}));
      const Variant vStatus = hdr->Item(Variant("HEADERSTATUS"));
      if (Lib::IsNullOrBlank(vStatus) || vStatus.ToLong() != EContractHeaderStatus::Active)
        Lib::RaiseProductError(EProductError::HeaderActionNotAllowed,
                               "Contract activity details cannot be imported if the status is not active");
      const std::string sBuyer = hdr->Item(Variant("BUYERID")).ToString();
      const double dHeaderMax = Number(hdr->Item(Variant("MAXAMOUNT")));
      const Variant vHeaderExpiry = hdr->Item(Variant("EXPIRYDATE"));

      const auto& lines = exported->Entries();
      const int32_t n = static_cast<int32_t>(lines.size());
      std::map<int32_t, int32_t> position;
      std::string sContract;
      com::SafeArray poNumbers = com::SafeArray::Vector(0, n - 1);
      std::string sIds;
      for (int32_t r = 0; r < n; ++r) {
        const com::SafeArray& rows = lines[r].item.Arr();
        if (r == 0) sContract = rows.At(0, rows.LBound(2)).ToString();
        poNumbers.At(r) = rows.At(1, rows.LBound(2));
        const int32_t lLine = lines[r].key.ToLong();
        position[lLine] = r;
        sIds += (sIds.empty() ? "" : " , ") + f.Long(lLine);
      }

      {
        auto request = com::Dictionary::New();
        request->Add(Variant("KNXID"), Variant(lLink));
        request->Add(Variant("CONTRACT"), Variant(sContract));
        request->Add(Variant("CONTRACTPONO"), Variant(std::move(poNumbers)));
        request->Add(Variant("BUYERID"), Variant(sBuyer));
        com::ObjectPtr oExchange = Lib::GetComponent("HalvexExchange.Out");
        std::vector<Variant> args{Variant(int32_t(EactionType::Fetch)), Variant(int32_t(EExchangeDocType::CONTRACT_OUT)),
                                  Variant(request), o_oDicError};
        const Variant answer = com::CallMethod(oExchange, "ProcessRequest", args);
        if (answer.IsObject() && answer.Obj()) {
          auto d = std::dynamic_pointer_cast<com::Dictionary>(answer.Obj());
          if (d) vReply = d->Item(Variant("ERP"));
        }
      }
      if (vReply.IsEmpty()) return;
      const com::SafeArray& reply = vReply.Arr();

      ZeqoUtility::IString& sql = q.Sql();
      sql.Add(" SELECT CONTRACTLINEID,CALLEDQUANTITY,CALLEDAMOUNT,INVOICEDAMOUNT,INVOICEDQUANTITY ");
      sql.Add(ResultRowsFrom(i_lContractId, std::nullopt, &i_sPlant, EContractResultType::ERP));
      sql.Add(" AND CONTRACTLINEID IN ( " + sIds + " ) ");
      q.OpenConnection();
      // The header first, as every writer of the contract holds it: two imports of one contract, or an import
      // and a booking, run one after the other, and each sums the export rows the one before wrote.
      ContractUtility::HoldHeader(i_lContractId, q.Connection());
      auto rs = q.OpenBatch(sql.Value(), true);
      sql.Reset();
      const int32_t r0 = reply.LBound(1);
      while (!rs->EOF_()) {
        const int32_t r = r0 + position.at(rs->Collect(Variant("CONTRACTLINEID")).ToLong());
        rs->SetCollect(Variant("CALLEDQUANTITY"), Figure(reply.At(r, 3)));
        rs->SetCollect(Variant("CALLEDAMOUNT"), Figure(reply.At(r, 2)));
        rs->SetCollect(Variant("INVOICEDAMOUNT"), Figure(reply.At(r, 4)));
        rs->SetCollect(Variant("INVOICEDQUANTITY"), Figure(reply.At(r, 5)));
        rs->MoveNext();
      }
      q.WriteBatch(*rs);
      rs->Close();

      auto alert = Lib::GetComponentAs<ZeqoGeneral::IAlert>("ZeqoGeneral.Alert");
      // The lines in identifier order, the order in which every writer changes a contract's lines.
      for (const auto& entry : position) {
        const int32_t lLine = entry.first;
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
        UpdateContractLine(i_lContractId, totals, Variant(lLine));

        com::DictionaryPtr line = reader->GetContractLineDetails(
            i_lContractId, lLine, com::ArrayOf({"MAXQUANTITY", "MAXAMOUNT", "EXPIRYDATE"}));
        const Variant vExpiry = line->Item(Variant("EXPIRYDATE"));
        // A blank line maximum sets no limit.
        const Variant vMaxAmount = line->Item(Variant("MAXAMOUNT"));
        if (!Lib::IsNullOrBlank(vMaxAmount) && dCalledAmt + dInvoicedAmt > vMaxAmount.ToDouble())
          RaiseThresholdAlert(*alert, sBuyer, EAlertType::ContractAmountExceeds, i_lContractId, Variant(lLine),
                              vExpiry);
        const Variant vMaxQuantity = line->Item(Variant("MAXQUANTITY"));
        if (!Lib::IsNullOrBlank(vMaxQuantity) && dCalledQty + dInvoicedQty > vMaxQuantity.ToDouble())
          RaiseThresholdAlert(*alert, sBuyer, EAlertType::ContractQuantityExceeds, i_lContractId, Variant(lLine),
                              vExpiry);
      }

      // The header's amounts over every export row of the contract, whichever plant it was exported to.
      sql.Add(" SELECT SUM(CALLEDAMOUNT)CALLAMOUNT, SUM(INVOICEDAMOUNT)INVOICEAMOUNT ");
      sql.Add(ResultRowsFrom(i_lContractId, std::nullopt, nullptr, EContractResultType::ERP));
      ado::Recordset& sums = q.Read(sql.Value());
      q.ReleaseSql();
      const double dHeaderCalled = Number(sums.Collect(Variant("CALLAMOUNT")));
      const double dHeaderInvoiced = Number(sums.Collect(Variant("INVOICEAMOUNT")));
      sums.Close();
      q.Disconnect();
      reader.reset();

      auto totals = com::Dictionary::New();
      totals->Add(Variant("CALLEDAMOUNT"), Variant(dHeaderCalled));
      totals->Add(Variant("INVOICEDAMOUNT"), Variant(dHeaderInvoiced));
      Lib::GetComponentAs<IContract>("ZeqoContractMTS.Contract")->UpdateContractHeader(i_lContractId, totals);
      if (dHeaderCalled + dHeaderInvoiced > dHeaderMax)
        RaiseThresholdAlert(*alert, sBuyer, EAlertType::ContractAmountExceeds, i_lContractId, Variant::Null(),
                            vHeaderExpiry);
      Lib::SetComplete();
    } catch (...) {
      Lib::SetAbort();
      throw;
    }
  });
  return vReply;
}

}  // namespace ZeqoContractMTS
