// Contract lines from quotations in "ZeqoContractMTS.ContractLine": CreateCtrLineFromQtn and its private
// procedures (the mandatory-value test and the inserts of user data, break-ups and schedules).
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Text.h"
#include "Lib/Lib_Values.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "com/Dictionary.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

// The fields of a "LINEDETAILS" row (field, row) by position, and the CONTRACTLINE column of each; field 21 is
// not read.
enum LineField : int {
  kOriginDocNo,
  kQuotationLine,
  kProdId,
  kProdPartNo,
  kProdDesc,
  kQuantity,
  kUnit,
  kDelBeginDate,
  kDelEndDate,
  kBreakupType,
  kInclPriceBkp,
  kInclDiscBkp,
  kPrice,
  kDiscPerc,
  kLandedCost,
  kHandlingCharge,
  kFreightCharge,
  kTaxPercent,
  kShipToAddr,
  kShipFromAddr,
  kRemark,
  kUnread,
  kLineAmount,
  kLeadTime,
  kLotSize,
  kProjCode,
  kManufacturer,
  kManPartNo,
  kSupplierPartNo,
  kLineFieldCount
};
constexpr std::array<const char*, kLineFieldCount> kLineColumns = {
    "ORIGINDOCNO", "ORIGINDOCLINENO", "PRODID",     "PRODPARTNO",  "PRODDESC",     "QUANTITY",
    "UNIT",        "DELBEGINDT",      "DELENDDT",   "BREAKUPTYPE", "INCLPRICEBKP", "INCLDISCBKP",
    "PRICE",       "DISCPERC",        "LANDEDCOST", "HANDLNGCHG",  "FREIGHTCHG",   "TAXPERCENT",
    "SHIPTOADDR",  "SHIPFMADDR",      "REMARK",     nullptr,       "LINEAMOUNT",   "LEADTIME",
    "LOTSIZE",     "PROJCODE",        "MANUFACRER", "MANPARTNO",   "SULRPARTNO"};
// The amounts that are converted into the contract's currency.
constexpr std::array<int, 5> kConverted = {kPrice, kLandedCost, kHandlingCharge, kFreightCharge, kLineAmount};
// The mandatory fields, in the order of their error positions.
constexpr std::array<int, 5> kMandatory = {kProdId, kProdPartNo, kQuantity, kUnit, kDelBeginDate};
constexpr std::array<int32_t, 5> kMissing = {EQuotationLineError::MissingProduct, EQuotationLineError::MissingPartNumber,
                                             EQuotationLineError::MissingQuantity, EQuotationLineError::MissingUnit,
                                             EQuotationLineError::MissingDeliveryStart};

// The fields of the child-row arrays (field, row): the quotation line number, then the values, from field 2.
constexpr int32_t kChildLine = 1;
constexpr int32_t kChildFirstValue = 2;
constexpr int32_t kUserDataAttribute = 2;  // "USERDATA": ATTRIBUTECODE
constexpr int32_t kUserDataValue = 3;  // "USERDATA": VALUE
constexpr int32_t kBreakupPrice = 3;  // "PRICEBREAKUP": PRICE

constexpr int32_t kContract = 6;  // EDocumentType Contract
constexpr int32_t kCurrencyAmount = 3;  // the attribute data type of a currency amount

// The converter of one call: the quotation's currency into the contract's, at today's date.
class Converter {
 public:
  Converter(std::string from, std::string to)
      : o_(Lib::GetComponent("VylCommon.Currency")), from_(std::move(from)), to_(std::move(to)) {}
  // A blank amount stays NULL; any other is converted as a currency value.
  Variant Convert(const Variant& amount) const {
    if (Lib::IsNullOrBlank(amount)) return Variant::Null();
    return Variant(
        com::CallMethod(o_, "ConvertAmount",
                        {Variant(from_), Variant(to_), Variant(amount.ToCurrency()), Variant(com::Date::Today())})
            .ToCurrency()
            .ToDouble());
  }

 private:
  com::ObjectPtr o_;
  std::string from_, to_;
};

// True when a mandatory value of the row is missing; o_aErrors gets the numbers at their positions.
bool getErrorValues(const com::SafeArray& lines, int32_t row, Variant& o_aErrors) {
  bool bMissing = false;
  Lib::Query::Run(kLineClass, "getErrorValues", Lib::Vote::None, [&](Lib::Query&) {
    com::SafeArray errors = com::SafeArray::Vector(0, 4);
    for (size_t i = 0; i < kMandatory.size(); ++i)
      if (Lib::IsNullOrBlank(lines.At(kMandatory[i], row))) {
        errors.At(int32_t(i)) = Variant(kMissing[i]);
        bMissing = true;
      }
    o_aErrors = Variant(std::move(errors));
  });
  return bMissing;
}

// The contract line of a quotation line number; 0 for an incomplete line and for a number the map lacks.
int32_t MappedLine(const com::Dictionary& map, const Variant& number) {
  const Variant* v = map.Find(number);
  return v ? v->ToLong() : 0;
}

// One of the four child-row inserts: for each row of the array whose quotation line number maps to a created
// line, a record of the header, the line and the columns taken from the value fields. units gives the UNITCODE
// of the user-data rows.
struct ChildTable {
  const char* procedure;
  const char* query;
  std::vector<const char*> columns;  // columns[i] is filled from field kChildFirstValue + i
};

void InsertChildRows(const ChildTable& t, int32_t i_lHeaderId, const com::Dictionary& map, const Variant& rows,
                     const com::Variant& i_oCnnQuor, const com::Dictionary* units) {
  Lib::Query::Run(kLineClass, t.procedure, Lib::Vote::Commit, [&](Lib::Query& q) {
    if (!rows.IsArray() || rows.Arr().Size() == 0) return;
    const com::SafeArray& a = rows.Arr();
    q.Use(i_oCnnQuor);
    auto rs = q.OpenBatch(t.query, true);
    int added = 0;
    for (int32_t r = a.LBound(2); r <= a.UBound(2); ++r) {
      const int32_t lLine = MappedLine(map, a.At(kChildLine, r));
      if (lLine == 0) continue;
      rs->AddNew();
      rs->SetCollect(Variant("CONTRACTHEADERID"), Variant(i_lHeaderId));
      rs->SetCollect(Variant("CONTRACTLINEID"), Variant(lLine));
      for (size_t c = 0; c < t.columns.size(); ++c)
        rs->SetCollect(Variant(t.columns[c]), a.At(kChildFirstValue + int32_t(c), r));
      if (units) {
        const Variant* unit = units->Find(a.At(kUserDataAttribute, r));
        rs->SetCollect(Variant("UNITCODE"), unit && unit->IsArray() ? unit->Arr().At(unit->Arr().LBound())
                                                                    : Variant::Null());
      }
      ++added;
    }
    if (added > 0) q.WriteBatch(*rs);
  });
}

const ChildTable kUserData{"InsertContractUserData", "SELECT * FROM CONTRACTUSERDATA WHERE 0=1",
                           {"ATTRIBUTECODE", "VALUE", "TEXTVALUE"}};
const ChildTable kPrices{"AddPriceBreakUpsFromQtn", "SELECT * FROM CONTRACTPRICE WHERE 0=1", {"QUANTITY", "PRICE"}};
const ChildTable kDiscounts{"AddDiscBreakUpsFromQtn", "SELECT * FROM CONTRACTDISCOUNT WHERE 0=1",
                            {"QUANTITY", "DISCPERC"}};
const ChildTable kSchedules{"AddDelSchedulesFromQtn", "SELECT * FROM CONTRACTDELSCHEDULE WHERE 0=1",
                            {"DELIVERYDATE", "QUANTITY"}};

// The input's array of a key, or Empty; the caller's array is never changed (arrays are values).
Variant Part(const com::Dictionary& input, const char* key) {
  const Variant* v = input.Find(Variant(key));
  return v ? *v : Variant();
}

// The header's validity dates and the currency conversion that the quotation's lines take; found is false
// when the header does not exist.
struct QuotationHeader {
  bool found = false;
  Variant effective, expiry;
  bool convert = false;
  std::string from, to;  // the quotation's currency and the contract's
};

QuotationHeader ReadHeader(int32_t i_lHeaderId, const com::Dictionary& input) {
  QuotationHeader h;
  const bool bExisting = input.Exists(Variant("CONTRACTID"));
  std::vector<Variant> names{Variant("EFFECTIVEDATE"), Variant("EXPIRYDATE")};
  if (bExisting) names.emplace_back("CURRENCYCODE");
  com::DictionaryPtr oHeader = ContractReader()->GetContractHeaderDetails(i_lHeaderId, com::ArrayOf(std::move(names)));
  if (!oHeader || oHeader->Count() == 0) return h;
  h.found = true;
  const Variant vQuotationCurrency = Part(input, "CURRENCYCODE");
  h.from = vQuotationCurrency.IsNull() ? std::string() : vQuotationCurrency.ToString();
  h.to = bExisting ? oHeader->Item(Variant("CURRENCYCODE")).ToString() : std::string();
  h.convert = bExisting && !Lib::SameText(h.to, h.from);
  // A NULL date reads as empty text and is written back as NULL.
  h.effective = oHeader->Item(Variant("EFFECTIVEDATE"));
  h.expiry = oHeader->Item(Variant("EXPIRYDATE"));
  if (Lib::IsNullOrBlank(h.effective)) h.effective = Variant::Null();
  if (Lib::IsNullOrBlank(h.expiry)) h.expiry = Variant::Null();
  return h;
}

// The new line of a complete "LINEDETAILS" row, added to the recordset.
void AddLineRow(ado::Recordset& rs, const com::SafeArray& lines, int32_t r, int32_t i_lHeaderId, int32_t lLine,
                int32_t i_nOrigin, const QuotationHeader& header, const Converter* oCurrency) {
  rs.AddNew();
  rs.SetCollect(Variant("CONTRACTHEADERID"), Variant(i_lHeaderId));
  rs.SetCollect(Variant("CONTRACTLINEID"), Variant(lLine));
  rs.SetCollect(Variant("ORIGIN"), Variant(i_nOrigin));
  rs.SetCollect(Variant("LINESTATUS"), Variant(int32_t(EContractLineStatus::UnderDraft)));
  rs.SetCollect(Variant("EFFECTIVEDATE"), header.effective);
  rs.SetCollect(Variant("EXPIRYDATE"), header.expiry);
  rs.SetCollect(Variant("DISCAMOUNT"), Variant(0.0));
  for (int f = 0; f < int(kLineColumns.size()); ++f) {
    if (!kLineColumns[f]) continue;
    Variant v = lines.At(f, r);
    // A blank amount is NULL whether or not it is converted.
    if (std::find(kConverted.begin(), kConverted.end(), f) != kConverted.end())
      v = oCurrency ? oCurrency->Convert(v) : Lib::IsNullOrBlank(v) ? Variant::Null() : v;
    rs.SetCollect(Variant(kLineColumns[f]), v.IsEmpty() ? Variant::Null() : v);
  }
}

// A line for each complete row, numbered on from lLine (every row takes a number); an incomplete row's errors
// go into oErrors and its number maps to 0. Answers how many lines were added.
int AddLineRows(ado::Recordset& rs, const com::SafeArray& lines, int32_t i_lHeaderId, int32_t lLine, int32_t i_nOrigin,
                const QuotationHeader& header, const Converter* oCurrency, com::Dictionary& oErrors,
                com::Dictionary& oMap) {
  int added = 0;
  for (int32_t r = lines.LBound(2); r <= lines.UBound(2); ++r) {
    ++lLine;
    const Variant& vNumber = lines.At(kQuotationLine, r);
    Variant vErrors;
    if (getErrorValues(lines, r, vErrors)) {
      oErrors.Add(vNumber, vErrors);
      oMap.Add(vNumber, Variant(int32_t(0)));
      continue;
    }
    AddLineRow(rs, lines, r, i_lHeaderId, lLine, i_nOrigin, header, oCurrency);
    ++added;
    oMap.Add(vNumber, Variant(lLine));
  }
  return added;
}

// The VALUE of each user-data row whose attribute holds a currency amount, converted.
void ConvertUserDataAmounts(Variant& vUserData, const Converter& oCurrency) {
  com::SafeArray& ud = vUserData.ArrMut();
  com::SafeArray codes = com::SafeArray::Vector(0, ud.UBound(2));
  for (int32_t r = ud.LBound(2); r <= ud.UBound(2); ++r) codes.At(r) = ud.At(kUserDataAttribute, r);
  Variant vCodes(std::move(codes));
  com::ObjectPtr oAttribute = Lib::GetComponent("HalvexTemplate.Attribute");
  std::vector<Variant> args{vCodes, com::ArrayOf({"DATATYPE"})};
  auto oTypes = com::CallMethod(oAttribute, "GetMultipleAttributesDetails", args).As<com::Dictionary>();
  oAttribute.reset();
  for (int32_t r = ud.LBound(2); r <= ud.UBound(2); ++r) {
    const Variant* item = oTypes ? oTypes->Find(ud.At(kUserDataAttribute, r)) : nullptr;
    const Variant type = item && item->IsArray() ? item->Arr().At(item->Arr().LBound()) : Variant::Null();
    if (!type.IsNull() && !type.IsEmpty() && type.ToDouble() == kCurrencyAmount)
      ud.At(kUserDataValue, r) = oCurrency.Convert(ud.At(kUserDataValue, r));
  }
}

// The user data, price and discount break-ups and delivery schedules of the created lines; amounts in the
// contract's currency when oCurrency is given.
void InsertChildTables(int32_t i_lHeaderId, const com::Dictionary& input, const com::Dictionary& map,
                       const Variant& i_oCnnQuor, const Converter* oCurrency) {
  if (input.Exists(Variant("USERDATA"))) {
    Variant vUserData = Part(input, "USERDATA");
    if (oCurrency && vUserData.IsArray() && vUserData.Arr().Size() > 0) ConvertUserDataAmounts(vUserData, *oCurrency);
    const Variant vUnits = Part(input, "UNIT");
    com::DictionaryPtr units = vUnits.IsObject() ? vUnits.As<com::Dictionary>() : nullptr;
    com::Dictionary none;
    InsertChildRows(kUserData, i_lHeaderId, map, vUserData, i_oCnnQuor, units ? units.get() : &none);
  }
  if (input.Exists(Variant("PRICEBREAKUP"))) {
    Variant vPrices = Part(input, "PRICEBREAKUP");
    if (oCurrency && vPrices.IsArray() && vPrices.Arr().Size() > 0) {
      com::SafeArray& p = vPrices.ArrMut();
      for (int32_t r = p.LBound(2); r <= p.UBound(2); ++r)
        p.At(kBreakupPrice, r) = oCurrency->Convert(p.At(kBreakupPrice, r));
    }
    InsertChildRows(kPrices, i_lHeaderId, map, vPrices, i_oCnnQuor, nullptr);
  }
  if (input.Exists(Variant("DISCOUNTBREAKUP")))
    InsertChildRows(kDiscounts, i_lHeaderId, map, Part(input, "DISCOUNTBREAKUP"), i_oCnnQuor, nullptr);
  if (input.Exists(Variant("DELIVERYSCHEDULE")))
    InsertChildRows(kSchedules, i_lHeaderId, map, Part(input, "DELIVERYSCHEDULE"), i_oCnnQuor, nullptr);
}

// Only the attachments of created lines are stored: another one has no line to hold it.
void InsertLineAttachments(int32_t i_lHeaderId, const com::Dictionary& input, const com::Dictionary& map) {
  if (!input.Exists(Variant("LINEATTACHMENTS"))) return;
  const Variant vAttachments = Part(input, "LINEATTACHMENTS");
  const com::SafeArray& all = vAttachments.Arr();
  std::vector<Variant> rows;
  for (int32_t i = all.LBound(); i <= all.UBound(); ++i) {
    com::SafeArray row = all.At(i).Arr();
    const int32_t lTarget = MappedLine(map, row.At(row.LBound()));
    if (lTarget == 0) continue;
    row.At(row.LBound()) = Variant(lTarget);
    rows.emplace_back(std::move(row));
  }
  if (rows.empty()) return;
  auto att = Lib::GetComponentAs<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment");
  att->InsertAttachments(kContract, i_lHeaderId, com::ArrayOf(std::move(rows)));
}

}  // namespace

Variant ContractLine::CreateCtrLineFromQtn(int32_t i_nOrigin, int32_t i_lHeaderId, const com::DictionaryPtr& i_oDicInputVal,
                                           Variant& o_oDicErrorVal, Variant& i_oCnnQuor) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(kLineClass, "CreateCtrLineFromQtn", Lib::Vote::Commit, [&](Lib::Query& q) {
    auto oErrors = com::Dictionary::New();
    o_oDicErrorVal = Variant(oErrors);
    auto oMap = com::Dictionary::New();
    const com::Dictionary& input = com::Deref(i_oDicInputVal);
    if (!i_oCnnQuor.IsObject() || !i_oCnnQuor.Obj()) com::Raise(com::err::ObjectNotSet);

    // The header is held before it is read, as by every writer of a contract's rows: its deletion waits for the
    // lines with their user data, tiers and schedules, or comes first and they are not written.
    q.Use(i_oCnnQuor);
    const bool bHeld =
        !ContractUtility::HoldHeaders("H.CONTRACTHEADERID = " + Lib::ThreadFormatter().Long(i_lHeaderId), q.Connection())
             .empty();
    const QuotationHeader header = bHeld ? ReadHeader(i_lHeaderId, input) : QuotationHeader{};
    if (!header.found) {
      oErrors->Add(Variant(int16_t(0)),
                   com::ArrayOf({Variant(Lib::ProductErrorNumber(EProductError::ContractHeaderNotFound))}));
      vResult = Variant(com::SafeArray::Vector(0, -1));
      return;
    }
    std::unique_ptr<Converter> oCurrency;
    auto rs = q.OpenBatch("SELECT * FROM CONTRACTLINE WHERE 0=1", true);
    const int32_t lMax = HighestUsedLineId(i_lHeaderId, q);
    if (header.convert) oCurrency = std::make_unique<Converter>(header.from, header.to);
    const Variant vLines = Part(input, "LINEDETAILS");
    if (AddLineRows(*rs, vLines.Arr(), i_lHeaderId, lMax, i_nOrigin, header, oCurrency.get(), *oErrors, *oMap) > 0)
      q.WriteBatch(*rs);
    q.Close();  // the line recordset; the caller's connection stays open

    InsertChildTables(i_lHeaderId, input, *oMap, i_oCnnQuor, oCurrency.get());
    InsertLineAttachments(i_lHeaderId, input, *oMap);
    vResult = oMap->Items();
  });
  return vResult;
}

}  // namespace ZeqoContractMTS
