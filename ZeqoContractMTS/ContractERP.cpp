// The ERP side of "ZeqoContractMTS.Contract": the export of a contract and the results it records.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ContractClass.h"
#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "ErpLayout.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_I18NText.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Text.h"
#include "Lib/Lib_Values.h"
#include "com/Random.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

const char* const kExportSource = "ZeqoContractMTS.Contract.ExportContractToERP";

// The element of the contact details that the header record sends, and of an attribute's details its display name.
constexpr int32_t kContactDetail = 0;
constexpr int32_t kDisplayName = 0;

// The elements of an entry of a line's user data (kUserDataEntry), from the entry's lower bound.
namespace UserDataEntry {
enum Element : int32_t { UnitCode, Value, TextValue };
}

// The header columns the export reads, in the reader's order.
Variant HeaderColumns() {
  return com::ArrayOf({"BUSINESSPARTNERID", "EFFECTIVEDATE", "EXPIRYDATE", "PAYMENTTERMCODE", "DELIVERYTERMCODE",
                       "SHIPTOADDR", "CURRENCYCODE", "BUYERID", "CONTRACTOFFICE", "ORIGINDOCNUM", "CREATIONDATE",
                       "SUPPLIERID", "PAYMENTMETHODCODE", "DELIVERYMETHODCODE", "PACKAGINGTERMCODE", "WARRANTYTERMCODE",
                       "PENALTYTERMCODE", "REMARKS", "DELIVERYSCHEDULE"});
}

// The line columns the export reads, and their positions in a line's row.
constexpr std::array<const char*, 18> kLineColumns = {
    "PRODPARTNO",  "EFFECTIVEDATE", "EXPIRYDATE",  "QUANTITY",     "UNIT",        "PRICE",
    "DISCAMOUNT",  "DISCPERC",      "BREAKUPTYPE", "INCLPRICEBKP", "INCLDISCBKP", "MINQUANTITY",
    "MAXQUANTITY", "LEADTIME",      "REMARK",      "MANUFACRER",   "MANPARTNO",   "SULRPARTNO"};
namespace ExportLineColumn {
enum Value : int32_t {
  PartNo,
  EffectiveDate,
  ExpiryDate,
  Quantity,
  Unit,
  Price,
  DiscAmount,
  DiscPerc,
  BreakupType,
  InclPriceBkp,
  InclDiscBkp,
  MinQuantity,
  MaxQuantity,
  LeadTime,
  Remark,
  Manufacturer,
  ManPartNo,
  SupplierPartNo,
  Columns
};
}
static_assert(kLineColumns.size() == ExportLineColumn::Columns);

// The first six characters of the default text of trunc(((r x H) x L) x 1000000).
std::string BookCode(float r, int32_t header, const Variant& line) {
  const double x = ((static_cast<double>(r) * header) * line.ToDouble()) * 1000000.0;
  return com::Left(com::FormatDouble(std::trunc(x)), 6);
}

// The part number without its project segment: what follows the first occurrence of the delimiter, found
// without regard to case; of a delimiter of several characters only the first is dropped with the segment.
std::string WithoutProjectSegment(const std::string& partNo, const std::string& delimiter) {
  return com::Mid(partNo, Lib::InStrText(1, partNo, delimiter) + 1);
}

std::string Label(const char* code, int32_t locale, const Variant& value) {
  return Lib::GetI18NText(code, locale) + " : " + com::ConcatText(value);
}

Variant EmptyWhenNull(const Variant& v) { return v.IsNull() ? Variant() : v; }

com::DictionaryPtr AsDictionary(const Variant& v) {
  return v.IsObject() && v.Obj() ? std::dynamic_pointer_cast<com::Dictionary>(v.Obj()) : nullptr;
}

// Checks what the export will add before anything is sent, so that the ERP never receives a contract whose
// results cannot be recorded.
com::DictionaryPtr CheckedErrorDictionary(const Variant& o_oDicError, const com::Dictionary& input) {
  auto errors = AsDictionary(o_oDicError);
  if (!errors) com::Raise(com::err::ObjectRequired, "", "The error dictionary of the export must be a dictionary");
  if (errors->Exists(Variant("LINES")))
    com::Raise(com::err::KeyExists, "", "The error dictionary of the export already holds \"LINES\"");
  for (const char* key : {"CONTRACTOFFICE", "RESULTTYPE"})
    if (input.Exists(Variant(key)))
      com::Raise(com::err::KeyExists, "", std::string("The export input already holds \"") + key + "\"");
  return errors;
}

// The plant's link identifier for the exchange, from a plant component created for the question.
int32_t PlantLink(const std::string& plant) {
  com::ObjectPtr oPlant = com::CreateObject("HalvexGeneral.Plant");
  std::vector<Variant> args{Variant(plant)};
  return com::CallMethod(oPlant, "GetPlantDetails", args).Arr().At(kPlantLink).ToLong();
}

// 2566 when the contract has been exported to the plant. The header is held to the end of the transaction: a
// second export to the plant waits and then finds this one's rows. The connection is closed after the test.
void RefuseSecondExport(Lib::Query& q, int32_t lHeader, const std::string& sPlant) {
  q.OpenConnection();
  ContractUtility::HoldHeaders("H.CONTRACTHEADERID = " + Lib::ThreadFormatter().Long(lHeader), q.Connection());
  if (Lib::CheckIfExistsInTable(
          "CONTRACTRESULT", com::ArrayOf({"CONTRACTHEADERID", "PLANTCODE", "RESULTTYPE"}),
          com::ArrayOf({Variant(lHeader), Variant(sPlant), Variant(int32_t(EContractResultType::ERP))}),
          com::ArrayOf({Variant(false), Variant(true), Variant(false)}), Variant(q.Connection())))
    Lib::RaiseProductError(EProductError::AlreadyExported);
  q.Close();
}

// The request's header record, element by element, from the header's columns; the buyer's locale, asked right
// after the buyer's code, in o_lLocale. The header's CONTRACTOFFICE joins the input right after its element.
com::SafeArray HeaderRecord(com::Dictionary& input, const com::DictionaryPtr& hdr, int32_t& o_lLocale) {
  namespace E = ExportHeaderRecord;
  auto col = [&](const char* name) { return hdr->Item(Variant(name)); };
  auto call = [](const com::ObjectPtr& o, const char* member, const Variant& arg) {
    return com::CallMethod(o, member, {arg});
  };
  com::SafeArray header = com::SafeArray::Vector(0, E::Elements - 1);
  com::ObjectPtr oPartner = Lib::GetComponent("VylCommon.BusinessPartner");
  com::ObjectPtr oUser = Lib::GetComponent("VylCommon.User");
  header.At(E::OrderSeries) = input.Item(Variant("ORDERSERIES"));
  header.At(E::PartnerCode) = call(oPartner, "GetPartnerCode", col("BUSINESSPARTNERID"));
  header.At(E::Title) = input.Item(Variant("TITLE"));
  header.At(E::EffectiveDate) = col("EFFECTIVEDATE");
  header.At(E::ExpiryDate) = col("EXPIRYDATE");
  header.At(E::PaymentTermCode) = col("PAYMENTTERMCODE");
  const Variant vShipTo = col("SHIPTOADDR");
  if (!Lib::IsNullOrBlank(vShipTo) && vShipTo.ToDouble() != 0)
    header.At(E::ShipToAddressCode) = call(oPartner, "GetAddressCode", vShipTo);
  header.At(E::CurrencyCode) = col("CURRENCYCODE");
  const std::string sBuyer = col("BUYERID").ToString();
  header.At(E::BuyerCode) = call(oUser, "GetUserCode", Variant(sBuyer));
  o_lLocale = call(oUser, "GetLocaleForUser", Variant(sBuyer)).ToLong();
  const int32_t lLocale = o_lLocale;
  header.At(E::DeliveryTermCode) = col("DELIVERYTERMCODE");
  header.At(E::ContractOffice) = col("CONTRACTOFFICE");
  input.Add(Variant("CONTRACTOFFICE"), col("CONTRACTOFFICE"));
  header.At(E::OrderType) = input.Item(Variant("ORDERTYPE"));
  const int32_t lAddress = call(oPartner, "GetPartnerAddressId", col("BUSINESSPARTNERID")).ToLong();
  if (lAddress > 0) header.At(E::PartnerAddressCode) = call(oPartner, "GetAddressCode", Variant(lAddress));
  header.At(E::OriginDocNum) = col("ORIGINDOCNUM");
  {
    com::ObjectPtr oContact = Lib::GetComponent("HalvexGeneral.Contact");
    header.At(E::Contact) =
        com::CallMethod(oContact, "GetContactDetails", {col("BUSINESSPARTNERID"), col("SUPPLIERID")})
            .Arr()
            .At(kContactDetail);
  }
  header.At(E::CreationDate) = col("CREATIONDATE");
  header.At(E::PaymentMethodLabel) = Variant(Label("TXQCT0055", lLocale, col("PAYMENTMETHODCODE")));
  header.At(E::DeliveryMethodLabel) = Variant(Label("TXQCT0423", lLocale, col("DELIVERYMETHODCODE")));
  header.At(E::PackagingTermLabel) = Variant(Label("TXQCT0056", lLocale, col("PACKAGINGTERMCODE")));
  header.At(E::WarrantyTermLabel) = Variant(Label("TXQCT0059", lLocale, col("WARRANTYTERMCODE")));
  header.At(E::PenaltyTermLabel) = Variant(Label("TXQCT0060", lLocale, col("PENALTYTERMCODE")));
  header.At(E::RemarksLabel) = Variant(Label("TXQCT0028", lLocale, col("REMARKS")));
  return header;
}

// The line table and the two book tables of the request, one row per line in the order of the reader's keys.
struct ExportTables {
  com::SafeArray lines, priceBook, discountBook;
  std::vector<Variant> lineIds;  // the line of each row

  explicit ExportTables(int32_t n)
      : lines(com::SafeArray::Matrix(n, ExportLineTable::Fields)),
        priceBook(com::SafeArray::Matrix(n, BreakupBookTable::Fields)),
        discountBook(com::SafeArray::Matrix(n, BreakupBookTable::Fields)) {}
};

// What every line of one export shares.
struct LineContext {
  ZeqoContract::IContract& reader;
  int32_t header;
  int32_t locale;
  std::string remarkLabel;
  com::DictionaryPtr schedules;  // the header's delivery schedules, when it has its flag set
  com::ObjectPtr attribute;  // "HalvexTemplate.Attribute"
};

// The delimiter of the project segment in part numbers, from a parameter component created for the question.
std::string ProjectSegmentDelimiter() {
  com::ObjectPtr oParameter = Lib::GetComponent("HalvexUtility.Parameter");
  const std::string d =
      com::CallMethod(oParameter, "GetParameter", {Variant("DELIMETERFORPROJECTSEGMENTATION")}).ToString();
  return d.empty() ? " " : d;
}

// The line's columns as the line table sends them, the fields before its user data.
void FillLineFields(com::SafeArray& table, int32_t i, const com::SafeArray& v, const std::string& remarkLabel) {
  namespace C = ExportLineColumn;
  namespace F = ExportLineTable;
  auto at = [&](int c) -> const Variant& { return v.At(v.LBound() + c); };
  const std::string sDelimiter = ProjectSegmentDelimiter();
  table.At(i, F::PartNo) = Variant(WithoutProjectSegment(at(C::PartNo).ToString(), sDelimiter));
  table.At(i, F::EffectiveDate) = at(C::EffectiveDate);
  table.At(i, F::ExpiryDate) = at(C::ExpiryDate);
  table.At(i, F::Quantity) = at(C::Quantity);
  table.At(i, F::Unit) = at(C::Unit);
  table.At(i, F::Price) = at(C::Price);
  table.At(i, F::DiscAmount) = at(C::DiscAmount);
  table.At(i, F::DiscPerc) = at(C::DiscPerc);
  table.At(i, F::OrderUnit) = at(C::Unit);
  table.At(i, F::BreakupType) = at(C::BreakupType);
  table.At(i, F::MinQuantity) = EmptyWhenNull(at(C::MinQuantity));
  table.At(i, F::MaxQuantity) = EmptyWhenNull(at(C::MaxQuantity));
  table.At(i, F::LeadTime) = at(C::LeadTime);
  table.At(i, F::Remark) = Variant(remarkLabel + " : " + com::ConcatText(at(C::Remark)));
  table.At(i, F::Manufacturer) = at(C::Manufacturer);
  table.At(i, F::ManPartNo) = at(C::ManPartNo);
  table.At(i, F::SupplierPartNo) = at(C::SupplierPartNo);
}

// The line's user data as texts, "<display name> : <VALUE><TEXTVALUE>" in its key order; Empty when it has none.
Variant UserDataTexts(const LineContext& c, int32_t lLine) {
  com::DictionaryPtr userData = c.reader.GetContractUserData(c.header, lLine);
  if (!userData || userData->Count() == 0) return Variant();
  std::vector<Variant> codes;
  for (const auto& e : userData->Entries()) codes.push_back(e.key);
  std::vector<Variant> args{com::ArrayOf(std::move(codes)), com::ArrayOf({"DISPLAYNAME"}), Variant(c.locale)};
  auto names = AsDictionary(com::CallMethod(c.attribute, "GetMultipleAttributesDetails", args));
  std::vector<Variant> texts;
  for (const auto& e : userData->Entries()) {
    const com::SafeArray& d = com::Deref(names).Item(e.key).Arr();
    const com::SafeArray& u = e.item.Arr();
    // An attribute that the templates no longer hold has a Null name: the entry still goes out.
    texts.emplace_back(com::ConcatText(d.At(d.LBound() + kDisplayName)) + " : " +
                       com::ConcatText(u.At(u.LBound() + UserDataEntry::Value)) +
                       com::ConcatText(u.At(u.LBound() + UserDataEntry::TextValue)));
  }
  return com::ArrayOf(std::move(texts));
}

// The break-ups of one kind and a new book code for them, in the row of the book table.
void FillBook(com::SafeArray& book, int32_t i, const LineContext& c, const Variant& vLine, int32_t kind) {
  book.At(i, BreakupBookTable::Breakups) = c.reader.GetPriceDiscountBreakups(c.header, vLine.ToLong(), kind);
  book.At(i, BreakupBookTable::BookCode) = Variant(BookCode(com::Rnd(), c.header, vLine));
}

// Row i of the three tables for one line.
void ExportLine(ExportTables& t, int32_t i, const LineContext& c, const Variant& vLine, const com::SafeArray& v) {
  const int32_t lLine = vLine.ToLong();
  t.lineIds.push_back(vLine);
  FillLineFields(t.lines, i, v, c.remarkLabel);
  Variant texts = UserDataTexts(c, lLine);
  if (!texts.IsEmpty()) t.lines.At(i, ExportLineTable::UserData) = std::move(texts);
  if (c.schedules)
    if (const Variant* s = c.schedules->Find(vLine)) t.lines.At(i, ExportLineTable::DeliverySchedule) = *s;
  auto flag = [&](int col) { return Lib::IsTrue(v.At(v.LBound() + col)); };
  if (flag(ExportLineColumn::InclPriceBkp)) FillBook(t.priceBook, i, c, vLine, EBreakupKind::PRICE);
  if (flag(ExportLineColumn::InclDiscBkp)) FillBook(t.discountBook, i, c, vLine, EBreakupKind::DISCOUNT);
}

// The three tables of every line the contract exports.
ExportTables ExportLines(ZeqoContract::IContract& reader, int32_t lHeader, int32_t lLocale,
                         com::DictionaryPtr schedules) {
  com::DictionaryPtr lines = reader.GetValidContractLinesForExport(
      lHeader, com::ArrayOf(std::vector<Variant>(kLineColumns.begin(), kLineColumns.end())));
  const auto& entries = com::Deref(lines).Entries();
  const int32_t n = static_cast<int32_t>(entries.size());
  ExportTables t(n);
  LineContext c{reader, lHeader, lLocale, "", std::move(schedules), com::CreateObject("HalvexTemplate.Attribute")};
  com::Randomize();  // the book codes' generator, seeded once per export
  c.remarkLabel = Lib::GetI18NText("TXQCT0028", lLocale);
  for (int32_t i = 0; i < n; ++i) ExportLine(t, i, c, entries[i].key, entries[i].item.Arr());
  return t;
}

// Hands the request to the exchange and answers the reply's "ERP" item (Empty when it has none); io_vRequest
// holds the request as the by-reference argument holds it after the call.
Variant Publish(int32_t lLink, com::SafeArray header, ExportTables& t, const com::DictionaryPtr& errors,
                Variant& io_vRequest) {
  auto request = com::Dictionary::New();
  request->Add(Variant("KNXID"), Variant(lLink));
  request->Add(Variant("HEADERFIELD"), Variant(std::move(header)));
  request->Add(Variant("LINEFIELD"), Variant(std::move(t.lines)));
  request->Add(Variant("PRICEBOOK"), Variant(t.priceBook));
  request->Add(Variant("DISCOUNT"), Variant(t.discountBook));
  io_vRequest = Variant(request);
  com::ObjectPtr oExchange = Lib::GetComponent("HalvexExchange.Out");
  std::vector<Variant> args{Variant(int32_t(EactionType::Publish)), Variant(int32_t(EExchangeDocType::CONTRACT_OUT)),
                            io_vRequest, Variant(errors)};
  Variant answer = com::CallMethod(oExchange, "ProcessRequest", args);
  io_vRequest = args[2];
  auto d = AsDictionary(answer);
  return d ? d->Item(Variant("ERP")) : Variant();
}

// The reply row of a line is accepted when it has a document number other than the order series and a line
// number other than 0; a row the reply lacks, or a NULL document number, is not accepted.
bool Accepted(const com::SafeArray& reply, int32_t row, const std::string& orderSeries) {
  if (reply.Dims() != 2 || row > reply.UBound(1) || reply.UBound(2) - reply.LBound(2) < ExportReply::LineNo)
    return false;
  const Variant& doc = reply.At(row, reply.LBound(2) + ExportReply::DocumentNo);
  // The line number is read first: one that is no number fails the export also beside a NULL document number.
  const bool lineSet = Lib::IsNonZero(reply.At(row, reply.LBound(2) + ExportReply::LineNo));
  if (doc.IsNull()) return false;
  const std::string sDoc = doc.ToString();
  return !sDoc.empty() && sDoc != orderSeries && lineSet;
}

// The result: line -> (document number, line number, price book code, discount book code) of every accepted
// row, in row order.
com::DictionaryPtr AcceptedLines(const com::SafeArray& reply, const ExportTables& t, const std::string& orderSeries) {
  auto oResult = com::Dictionary::New();
  for (int32_t i = 0; i < static_cast<int32_t>(t.lineIds.size()); ++i) {
    const int32_t row = reply.Dims() == 2 ? reply.LBound(1) + i : i;
    if (!Accepted(reply, row, orderSeries)) continue;
    const int32_t f0 = reply.LBound(2);
    oResult->Add(t.lineIds[i],
                 com::ArrayOf({reply.At(row, f0 + ExportReply::DocumentNo), reply.At(row, f0 + ExportReply::LineNo),
                               t.priceBook.At(i, BreakupBookTable::BookCode),
                               t.discountBook.At(i, BreakupBookTable::BookCode)}));
  }
  return oResult;
}

}  // namespace

com::DictionaryPtr Contract::ExportContractToERP(const com::DictionaryPtr& i_oDicInput, Variant& o_oDicError) {
  ZEQO_CALL_SCOPE;
  com::DictionaryPtr oResult;
  // No vote when the reply holds no "ERP": the body votes itself.
  Lib::Query::Run(kExportSource, Lib::Vote::None, [&](Lib::Query& q) {
    q.OnFailure([] { Lib::SetAbort(); });
    com::Dictionary& input = com::Deref(i_oDicInput);
    auto errors = CheckedErrorDictionary(o_oDicError, input);
    const int32_t lHeader = input.Item(Variant("CONTRACTHEADERID")).ToLong();
    auto reader = ContractReader();
    const std::string sPlant = input.Item(Variant("PLANTCODE")).ToString();
    const int32_t lLink = PlantLink(sPlant);
    RefuseSecondExport(q, lHeader, sPlant);

    com::DictionaryPtr hdr = reader->GetContractHeaderDetails(lHeader, HeaderColumns());
    com::DictionaryPtr schedules;
    if (hdr->Item(Variant("DELIVERYSCHEDULE")).ToBool())
      schedules = reader->GetContractDeliverySchedule(lHeader, Variant(int32_t(0)));
    int32_t lLocale = 0;
    com::SafeArray header = HeaderRecord(input, hdr, lLocale);
    ExportTables tables = ExportLines(*reader, lHeader, lLocale, std::move(schedules));
    reader.reset();

    Variant vRequest;
    const Variant vReply = Publish(lLink, std::move(header), tables, errors, vRequest);
    if (vReply.IsEmpty()) return;

    errors->Add(Variant("LINES"), com::ArrayOf(tables.lineIds));
    auto emptied = AsDictionary(vRequest);
    if (!emptied) emptied = com::Dictionary::New();
    emptied->RemoveAll();
    oResult = AcceptedLines(vReply.Arr(), tables, input.Item(Variant("ORDERSERIES")).ToString());
    if (oResult->Count() > 0) {
      input.Add(Variant("RESULTTYPE"), Variant(int32_t(EContractResultType::ERP)));
      InsertContractResult(i_oDicInput, oResult);
      emptied->Add(Variant("EXPORTED"), Variant(int16_t(1)));
      UpdateContractHeader(lHeader, emptied);
    }
    Lib::SetComplete();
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
      auto at = [&](int element) -> const Variant& { return r.At(r.LBound() + element); };
      rs->AddNew();
      rs->SetCollect(Variant("CONTRACTHEADERID"), input.Item(Variant("CONTRACTHEADERID")));
      rs->SetCollect(Variant("CONTRACTLINEID"), e.key);
      rs->SetCollect(Variant("PLANTCODE"), input.Item(Variant("PLANTCODE")));
      rs->SetCollect(Variant("RESULTTYPE"), input.Item(Variant("RESULTTYPE")));
      rs->SetCollect(Variant("ORDERTYPE"), input.Item(Variant("ORDERTYPE")));
      rs->SetCollect(Variant("ORDERSERIES"), input.Item(Variant("ORDERSERIES")));
      rs->SetCollect(Variant("CONTRACTOFFICE"), input.Item(Variant("CONTRACTOFFICE")));
      rs->SetCollect(Variant("TIMESTAMP"), Variant(com::Date::Now()));
      rs->SetCollect(Variant("RESULTDOCNO"), at(ExportResult::DocumentNo));
      rs->SetCollect(Variant("RESULTLINENO"), at(ExportResult::LineNo));
      if (!at(ExportResult::PriceBookCode).IsEmpty())
        rs->SetCollect(Variant("PRICEBOOKCODE"), at(ExportResult::PriceBookCode));
      if (!at(ExportResult::DiscountBookCode).IsEmpty())
        rs->SetCollect(Variant("DISCOUNTBOOKCODE"), at(ExportResult::DiscountBookCode));
    }
    q.WriteBatch(*rs);
  });
}

}  // namespace ZeqoContractMTS
