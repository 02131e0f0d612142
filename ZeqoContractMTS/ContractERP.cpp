// The ERP side of "ZeqoContractMTS.Contract": the export of a contract and the results it records.
#include <cmath>
#include <string>
#include <vector>

#include "ContractClass.h"
#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_I18NText.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Values.h"
#include "com/Random.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

const char* const kExportSource = "ZeqoContractMTS.Contract.ExportContractToERP";

// The header columns the export reads, in the reader's order.
Variant HeaderNames() {
  return com::ArrayOf({"BUSINESSPARTNERID", "EFFECTIVEDATE", "EXPIRYDATE", "PAYMENTTERMCODE", "DELIVERYTERMCODE",
                       "SHIPTOADDR", "CURRENCYCODE", "BUYERID", "CONTRACTOFFICE", "ORIGINDOCNUM", "CREATIONDATE",
                       "SUPPLIERID", "PAYMENTMETHODCODE", "DELIVERYMETHODCODE", "PACKAGINGTERMCODE", "WARRANTYTERMCODE",
                       "PENALTYTERMCODE", "REMARKS", "DELIVERYSCHEDULE"});
}

// The line columns, in the order of the positions below.
enum LineColumn {
  kPartNo, kEffective, kExpiry, kQuantity, kUnit, kPrice, kDiscAmount, kDiscPerc, kBreakupType, kInclPrice,
  kInclDisc, kMinQuantity, kMaxQuantity, kLeadTime, kRemark, kManufacturer, kManPartNo, kSupplierPartNo
};

Variant LineNames() {
  return com::ArrayOf({"PRODPARTNO", "EFFECTIVEDATE", "EXPIRYDATE", "QUANTITY", "UNIT", "PRICE", "DISCAMOUNT",
                       "DISCPERC", "BREAKUPTYPE", "INCLPRICEBKP", "INCLDISCBKP", "MINQUANTITY", "MAXQUANTITY",
                       "LEADTIME", "REMARK", "MANUFACRER", "MANPARTNO", "SULRPARTNO"});
}

// The first six characters of the default text of trunc(((r x H) x L) x 1000000).
std::string BookCode(float r, int32_t header, const Variant& line) {
  const double x = ((static_cast<double>(r) * header) * line.ToDouble()) * 1000000.0;
  return com::FormatDouble(std::trunc(x)).substr(0, 6);
}

// The part number without its project segment: what follows the first occurrence of the delimiter, found
// without regard to case; of a delimiter of several characters only the first is dropped with the segment.
std::string WithoutProjectSegment(const std::string& partNo, const std::string& delimiter) {
  const std::string up = com::Upper(partNo), d = com::Upper(delimiter);
  const size_t at = up.find(d);
  return at == std::string::npos ? partNo : partNo.substr(at + 1);
}

std::string Label(const char* code, int32_t locale, const Variant& value) {
  return Lib::GetI18NText(code, locale) + " : " + value.ToString();
}

Variant EmptyWhenNull(const Variant& v) { return v.IsNull() ? Variant() : v; }

com::DictionaryPtr AsDictionary(const Variant& v) {
  return v.IsObject() && v.Obj() ? std::dynamic_pointer_cast<com::Dictionary>(v.Obj()) : nullptr;
}

// Checks what the export will add before anything is sent, so that the ERP never receives a contract whose
// results cannot be recorded.
com::DictionaryPtr CheckedErrorDictionary(const Variant& o_oDicError, const com::Dictionary& input) {
  auto errors = AsDictionary(o_oDicError);
  if (!errors)
    com::Raise(com::err::ObjectRequired, "", "The error dictionary of the export must be a dictionary");
  if (errors->Exists(Variant("LINES")))
    com::Raise(com::err::KeyExists, "", "The error dictionary of the export already holds \"LINES\"");
  for (const char* key : {"CONTRACTOFFICE", "RESULTTYPE"})
    if (input.Exists(Variant(key)))
      com::Raise(com::err::KeyExists, "", std::string("The export input already holds \"") + key + "\"");
  return errors;
}

// The reply row of a line is accepted when it has a document number other than the order series and a line
// number other than 0; a row the reply lacks, or a NULL document number, is not accepted.
bool Accepted(const com::SafeArray& reply, int32_t row, const std::string& orderSeries) {
  if (reply.Dims() != 2 || row > reply.UBound(1) || reply.UBound(2) - reply.LBound(2) < 1) return false;
  const Variant& doc = reply.At(row, reply.LBound(2));
  const Variant& lineNo = reply.At(row, reply.LBound(2) + 1);
  const bool lineSet = !lineNo.IsNull() && lineNo.ToDouble() != 0;
  if (doc.IsNull()) return false;
  const std::string sDoc = doc.ToString();
  return !sDoc.empty() && sDoc != orderSeries && lineSet;
}

}  // namespace

com::DictionaryPtr Contract::ExportContractToERP(const com::DictionaryPtr& i_oDicInput, Variant& o_oDicError) {
  ZEQO_CALL_SCOPE;
  com::DictionaryPtr oResult;
  // No vote when the reply holds no "ERP": the body votes itself.
  Lib::Query::Run(kExportSource, Lib::Vote::None, [&](Lib::Query& q) {
    try {
      com::Dictionary& input = com::Deref(i_oDicInput);
      auto errors = CheckedErrorDictionary(o_oDicError, input);
      const int32_t lHeader = input.Item(Variant("CONTRACTHEADERID")).ToLong();
      auto reader = ContractReader();
      const std::string sPlant = input.Item(Variant("PLANTCODE")).ToString();

      int32_t lLink = 0;
      {
        com::ObjectPtr oPlant = com::CreateObject("HalvexGeneral.Plant");
        std::vector<Variant> args{Variant(sPlant)};
        lLink = com::CallMethod(oPlant, "GetPlantDetails", args).Arr().At(3).ToLong();
      }

      q.OpenConnection();
      // Held to the end: a second export to the plant waits and then finds this one's rows.
      ContractUtility::HoldHeaders("H.CONTRACTHEADERID = " + Lib::ThreadFormatter().Long(lHeader), q.Connection());
      if (Lib::CheckIfExistsInTable(
              "CONTRACTRESULT", com::ArrayOf({"CONTRACTHEADERID", "PLANTCODE", "RESULTTYPE"}),
              com::ArrayOf({Variant(lHeader), Variant(sPlant), Variant(int32_t(EContractResultType::ERP))}),
              com::ArrayOf({Variant(false), Variant(true), Variant(false)}), Variant(q.Connection())))
        Lib::RaiseProductError(EProductError::AlreadyExported);
      q.Close();

      com::DictionaryPtr hdr = reader->GetContractHeaderDetails(lHeader, HeaderNames());
      auto col = [&](const char* name) { return hdr->Item(Variant(name)); };
      com::DictionaryPtr schedules;
      if (col("DELIVERYSCHEDULE").ToBool())
        schedules = reader->GetContractDeliverySchedule(lHeader, Variant(int32_t(0)));

      // The header record, element by element.
      com::SafeArray header = com::SafeArray::Vector(0, 21);
      int32_t lLocale = 0;
      {
        com::ObjectPtr oPartner = Lib::GetComponent("VylCommon.BusinessPartner");
        com::ObjectPtr oUser = Lib::GetComponent("VylCommon.User");
        auto call = [](const com::ObjectPtr& o, const char* member, const Variant& arg) {
          return com::CallMethod(o, member, {arg});
        };
        header.At(0) = input.Item(Variant("ORDERSERIES"));
        header.At(1) = call(oPartner, "GetPartnerCode", col("BUSINESSPARTNERID"));
        header.At(2) = input.Item(Variant("TITLE"));
        header.At(3) = col("EFFECTIVEDATE");
        header.At(4) = col("EXPIRYDATE");
        header.At(5) = col("PAYMENTTERMCODE");
        const Variant vShipTo = col("SHIPTOADDR");
        if (!Lib::IsNullOrBlank(vShipTo) && vShipTo.ToDouble() != 0)
          header.At(6) = call(oPartner, "GetAddressCode", vShipTo);
        header.At(7) = col("CURRENCYCODE");
        const std::string sBuyer = col("BUYERID").ToString();
        header.At(8) = call(oUser, "GetUserCode", Variant(sBuyer));
        lLocale = call(oUser, "GetLocaleForUser", Variant(sBuyer)).ToLong();
        header.At(9) = col("DELIVERYTERMCODE");
        header.At(10) = col("CONTRACTOFFICE");
        input.Add(Variant("CONTRACTOFFICE"), col("CONTRACTOFFICE"));
        header.At(11) = input.Item(Variant("ORDERTYPE"));
        const int32_t lAddress = call(oPartner, "GetPartnerAddressId", col("BUSINESSPARTNERID")).ToLong();
        if (lAddress > 0) header.At(12) = call(oPartner, "GetAddressCode", Variant(lAddress));
        header.At(13) = col("ORIGINDOCNUM");
        {
          com::ObjectPtr oContact = Lib::GetComponent("HalvexGeneral.Contact");
          std::vector<Variant> args{col("BUSINESSPARTNERID"), col("SUPPLIERID")};
          header.At(14) = com::CallMethod(oContact, "GetContactDetails", args).Arr().At(0);
        }
        header.At(15) = col("CREATIONDATE");
        header.At(16) = Variant(Label("TXQCT0055", lLocale, col("PAYMENTMETHODCODE")));
        header.At(17) = Variant(Label("TXQCT0423", lLocale, col("DELIVERYMETHODCODE")));
        header.At(18) = Variant(Label("TXQCT0056", lLocale, col("PACKAGINGTERMCODE")));
        header.At(19) = Variant(Label("TXQCT0059", lLocale, col("WARRANTYTERMCODE")));
        header.At(20) = Variant(Label("TXQCT0060", lLocale, col("PENALTYTERMCODE")));
        header.At(21) = Variant(Label("TXQCT0028", lLocale, col("REMARKS")));
      }

      com::DictionaryPtr lines = reader->GetValidContractLinesForExport(lHeader, LineNames());
      const auto& entries = com::Deref(lines).Entries();
      const int32_t n = static_cast<int32_t>(entries.size());
      com::SafeArray table = com::SafeArray::Matrix(n, 19);
      com::SafeArray priceBook = com::SafeArray::Matrix(n, 2);
      com::SafeArray discountBook = com::SafeArray::Matrix(n, 2);
      com::ObjectPtr oAttribute = com::CreateObject("HalvexTemplate.Attribute");
      com::Randomize();  // the book codes' generator, seeded once per export
      const std::string sRemarkLabel = Lib::GetI18NText("TXQCT0028", lLocale);
      std::vector<Variant> lineIds;

      for (int32_t i = 0; i < n; ++i) {
        const Variant vLine = entries[i].key;
        const int32_t lLine = vLine.ToLong();
        lineIds.push_back(vLine);
        const com::SafeArray& v = entries[i].item.Arr();
        auto at = [&](int c) -> const Variant& { return v.At(v.LBound() + c); };

        std::string sDelimiter;
        {
          com::ObjectPtr oParameter = Lib::GetComponent("HalvexUtility.Parameter");
          std::vector<Variant> args{Variant("DELIMETERFORPROJECTSEGMENTATION")};
          sDelimiter = com::CallMethod(oParameter, "GetParameter", args).ToString();
        }
        if (sDelimiter.empty()) sDelimiter = " ";

        table.At(i, 0) = Variant(WithoutProjectSegment(at(kPartNo).ToString(), sDelimiter));
        table.At(i, 1) = at(kEffective);
        table.At(i, 2) = at(kExpiry);
        table.At(i, 3) = at(kQuantity);
        table.At(i, 4) = at(kUnit);
        table.At(i, 5) = at(kPrice);
        table.At(i, 6) = at(kDiscAmount);
        table.At(i, 7) = at(kDiscPerc);
        table.At(i, 8) = at(kUnit);
        table.At(i, 9) = at(kBreakupType);
        table.At(i, 10) = EmptyWhenNull(at(kMinQuantity));
        table.At(i, 11) = EmptyWhenNull(at(kMaxQuantity));
        table.At(i, 12) = at(kLeadTime);
        table.At(i, 13) = Variant(sRemarkLabel + " : " + (at(kRemark).IsNull() ? std::string() : at(kRemark).ToString()));
        table.At(i, 14) = at(kManufacturer);
        table.At(i, 15) = at(kManPartNo);
        table.At(i, 16) = at(kSupplierPartNo);

        com::DictionaryPtr userData = reader->GetContractUserData(lHeader, lLine);
        if (userData && userData->Count() > 0) {
          std::vector<Variant> codes;
          for (const auto& e : userData->Entries()) codes.push_back(e.key);
          std::vector<Variant> args{com::ArrayOf(std::move(codes)), com::ArrayOf({"DISPLAYNAME"}), Variant(lLocale)};
          auto names = AsDictionary(com::CallMethod(oAttribute, "GetMultipleAttributesDetails", args));
          std::vector<Variant> texts;
          for (const auto& e : userData->Entries()) {
            const com::SafeArray& d = com::Deref(names).Item(e.key).Arr();
            const com::SafeArray& u = e.item.Arr();
            texts.emplace_back(d.At(d.LBound()).ToString() + " : " + u.At(u.LBound() + 1).ToString() +
                               u.At(u.LBound() + 2).ToString());
          }
          table.At(i, 17) = com::ArrayOf(std::move(texts));
        }
        if (schedules)
          if (const Variant* s = schedules->Find(vLine)) table.At(i, 18) = *s;
        if (Lib::IsTrue(at(kInclPrice))) {
          priceBook.At(i, 0) = reader->GetPriceDiscountBreakups(lHeader, lLine, EBreakupKind::PRICE);
          priceBook.At(i, 1) = Variant(BookCode(com::Rnd(), lHeader, vLine));
        }
        if (Lib::IsTrue(at(kInclDisc))) {
          discountBook.At(i, 0) = reader->GetPriceDiscountBreakups(lHeader, lLine, EBreakupKind::DISCOUNT);
          discountBook.At(i, 1) = Variant(BookCode(com::Rnd(), lHeader, vLine));
        }
      }
      lines.reset();
      reader.reset();

      auto request = com::Dictionary::New();
      request->Add(Variant("KNXID"), Variant(lLink));
      request->Add(Variant("HEADERFIELD"), Variant(std::move(header)));
      request->Add(Variant("LINEFIELD"), Variant(std::move(table)));
      request->Add(Variant("PRICEBOOK"), Variant(priceBook));
      request->Add(Variant("DISCOUNT"), Variant(discountBook));
      Variant vRequest(request);
      Variant vReply;
      {
        com::ObjectPtr oExchange = Lib::GetComponent("HalvexExchange.Out");
        std::vector<Variant> args{Variant(int32_t(EactionType::Publish)),
                                  Variant(int32_t(EExchangeDocType::CONTRACT_OUT)), vRequest, Variant(errors)};
        Variant answer = com::CallMethod(oExchange, "ProcessRequest", args);
        vRequest = args[2];
        if (auto d = AsDictionary(answer)) vReply = d->Item(Variant("ERP"));
      }
      if (vReply.IsEmpty()) return;

      errors->Add(Variant("LINES"), com::ArrayOf(lineIds));
      auto emptied = AsDictionary(vRequest);
      if (!emptied) emptied = com::Dictionary::New();
      emptied->RemoveAll();
      oResult = com::Dictionary::New();
      const std::string sOrderSeries = input.Item(Variant("ORDERSERIES")).ToString();
      const com::SafeArray& reply = vReply.Arr();
      for (int32_t i = 0; i < n; ++i) {
        const int32_t row = reply.Dims() == 2 ? reply.LBound(1) + i : i;
        if (!Accepted(reply, row, sOrderSeries)) continue;
        const int32_t f0 = reply.LBound(2);
        oResult->Add(lineIds[i], com::ArrayOf({reply.At(row, f0), reply.At(row, f0 + 1), priceBook.At(i, 1),
                                               discountBook.At(i, 1)}));
      }
      if (oResult->Count() > 0) {
        input.Add(Variant("RESULTTYPE"), Variant(int32_t(EContractResultType::ERP)));
        InsertContractResult(i_oDicInput, oResult);
        emptied->Add(Variant("EXPORTED"), Variant(int16_t(1)));
        UpdateContractHeader(lHeader, emptied);
      }
      Lib::SetComplete();
    } catch (...) {
      Lib::SetAbort();
      throw;
    }
  });
  return oResult;
}

void Contract::InsertContractResult(const com::DictionaryPtr& i_oDicInput, const com::DictionaryPtr& i_oDicResult) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run("ZeqoContractMTS.Contract.InsertContractResult", Lib::Vote::Commit, [&](Lib::Query& q) {
    com::Dictionary& input = com::Deref(i_oDicInput);
    const com::Dictionary& results = com::Deref(i_oDicResult);
    q.OpenConnection();
    // Result rows are written only under their header, so that a header deletion never leaves them behind.
    ContractUtility::HoldHeader(input.Item(Variant("CONTRACTHEADERID")).ToLong(), q.Connection());
    auto rs = q.OpenBatch(" SELECT * FROM CONTRACTRESULT WHERE CONTRACTHEADERID IS NULL ", true);
    for (const auto& e : results.Entries()) {
      const com::SafeArray& r = e.item.Arr();
      const int32_t b = r.LBound();
      rs->AddNew();
      rs->SetCollect(Variant("CONTRACTHEADERID"), input.Item(Variant("CONTRACTHEADERID")));
      rs->SetCollect(Variant("CONTRACTLINEID"), e.key);
      rs->SetCollect(Variant("PLANTCODE"), input.Item(Variant("PLANTCODE")));
      rs->SetCollect(Variant("RESULTTYPE"), input.Item(Variant("RESULTTYPE")));
      rs->SetCollect(Variant("ORDERTYPE"), input.Item(Variant("ORDERTYPE")));
      rs->SetCollect(Variant("ORDERSERIES"), input.Item(Variant("ORDERSERIES")));
      rs->SetCollect(Variant("CONTRACTOFFICE"), input.Item(Variant("CONTRACTOFFICE")));
      rs->SetCollect(Variant("TIMESTAMP"), Variant(com::Date::Now()));
      rs->SetCollect(Variant("RESULTDOCNO"), r.At(b));
      rs->SetCollect(Variant("RESULTLINENO"), r.At(b + 1));
      if (!r.At(b + 2).IsEmpty()) rs->SetCollect(Variant("PRICEBOOKCODE"), r.At(b + 2));
      if (!r.At(b + 3).IsEmpty()) rs->SetCollect(Variant("DISCOUNTBOOKCODE"), r.At(b + 3));
    }
    q.WriteBatch(*rs);
  });
}

}  // namespace ZeqoContractMTS
