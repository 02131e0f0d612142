// Contract lines from quotations in "ZeqoContractMTS.ContractLine": CreateCtrLineFromQtn and its private
// procedures (the mandatory-value test and the inserts of user data, break-ups and schedules).
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ContractLineClass.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "com/Dictionary.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

// The CONTRACTLINE column of each "LINEDETAILS" field; field 21 is not read.
constexpr std::array<const char*, 29> kLineColumns = {
    "ORIGINDOCNO", "ORIGINDOCLINENO", "PRODID",     "PRODPARTNO", "PRODDESC",   "QUANTITY",  "UNIT",
    "DELBEGINDT",  "DELENDDT",        "BREAKUPTYPE", "INCLPRICEBKP", "INCLDISCBKP", "PRICE", "DISCPERC",
    "LANDEDCOST",  "HANDLNGCHG",      "FREIGHTCHG", "TAXPERCENT", "SHIPTOADDR", "SHIPFMADDR", "REMARK",
    nullptr,       "LINEAMOUNT",      "LEADTIME",   "LOTSIZE",    "PROJCODE",   "MANUFACRER", "MANPARTNO",
    "SULRPARTNO"};
// The amounts that are converted into the contract's currency.
constexpr std::array<int, 5> kConverted = {12, 14, 15, 16, 22};
// The mandatory fields, in the order of their error positions.
constexpr std::array<int, 5> kMandatory = {2, 3, 5, 6, 7};
constexpr std::array<int32_t, 5> kMissing = {EQuotationLineError::MissingProduct, EQuotationLineError::MissingPartNumber,
                                             EQuotationLineError::MissingQuantity, EQuotationLineError::MissingUnit,
                                             EQuotationLineError::MissingDeliveryStart};

constexpr int32_t kContract = 6;  // EDocumentType Contract
constexpr int32_t kCurrencyAmount = 3;  // the attribute data type of a currency amount

// The converter of one call: the quotation's currency into the contract's, at today's date.
class Converter {
 public:
  Converter(std::string from, std::string to)
      : o_(Lib::GetComponent("VylCommon.Currency")), from_(std::move(from)), to_(std::move(to)) {}
  // A blank amount stays NULL; any other is converted as a currency value.
  Variant Convert(const Variant& amount) const {
    if (IsBlank(amount)) return Variant::Null();
    std::vector<Variant> args{Variant(from_), Variant(to_), Variant(amount.ToCurrency()), Variant(com::Date::Today())};
    return Variant(com::Deref(o_).Invoke("ConvertAmount", com::DispKind::Method, args).ToCurrency().ToDouble());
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
      if (IsBlank(lines.At(kMandatory[i], row))) {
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

// One of the four child-row inserts: for each row of the array whose quotation line number (field 1) maps to
// a created line, a record of the header, the line and the columns taken from fields 2 onwards. unitOf gives
// the UNITCODE of the user-data rows.
struct ChildTable {
  const char* procedure;
  const char* query;
  std::vector<const char*> columns;  // columns[i] is filled from field 2 + i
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
      const int32_t lLine = MappedLine(map, a.At(1, r));
      if (lLine == 0) continue;
      rs->AddNew();
      rs->SetCollect(Variant("CONTRACTHEADERID"), Variant(i_lHeaderId));
      rs->SetCollect(Variant("CONTRACTLINEID"), Variant(lLine));
      for (size_t c = 0; c < t.columns.size(); ++c) rs->SetCollect(Variant(t.columns[c]), a.At(int32_t(2 + c), r));
      if (units) {
        const Variant* unit = units->Find(a.At(2, r));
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

    const bool bExisting = input.Exists(Variant("CONTRACTID"));
    std::vector<Variant> names{Variant("EFFECTIVEDATE"), Variant("EXPIRYDATE")};
    if (bExisting) names.emplace_back("CURRENCYCODE");
    com::DictionaryPtr oHeader =
        ContractReader()->GetContractHeaderDetails(i_lHeaderId, Variant(com::SafeArray::Vector(names)));
    if (!oHeader || oHeader->Count() == 0) {
      oErrors->Add(Variant(int16_t(0)),
                   Variant(com::SafeArray::Vector({Variant(Lib::ProductErrorNumber(EProductError::ContractHeaderNotFound))})));
      vResult = Variant(com::SafeArray::Vector(0, -1));
      return;
    }
    const Variant vQuotationCurrency = Part(input, "CURRENCYCODE");
    const std::string sQuotationCurrency = vQuotationCurrency.IsNull() ? std::string() : vQuotationCurrency.ToString();
    std::unique_ptr<Converter> oCurrency;
    const std::string sContractCurrency = bExisting ? oHeader->Item(Variant("CURRENCYCODE")).ToString() : std::string();
    const bool bConvert = bExisting && !com::SameTextIgnoringCase(sContractCurrency, sQuotationCurrency);
    // A NULL date reads as empty text and is written back as NULL.
    Variant vEffective = oHeader->Item(Variant("EFFECTIVEDATE"));
    Variant vExpiry = oHeader->Item(Variant("EXPIRYDATE"));
    if (IsBlank(vEffective)) vEffective = Variant::Null();
    if (IsBlank(vExpiry)) vExpiry = Variant::Null();

    q.Use(i_oCnnQuor);
    auto rs = q.OpenBatch("SELECT * FROM CONTRACTLINE WHERE 0=1", true);
    int32_t lLine = GetMaxLineIdInHeader(i_lHeaderId, i_oCnnQuor);
    if (bConvert) oCurrency = std::make_unique<Converter>(sQuotationCurrency, sContractCurrency);

    const Variant vLines = Part(input, "LINEDETAILS");
    const com::SafeArray& lines = vLines.Arr();
    int added = 0;
    for (int32_t r = lines.LBound(2); r <= lines.UBound(2); ++r) {
      ++lLine;  // every row takes a number
      const Variant& vNumber = lines.At(1, r);
      Variant vErrors;
      if (getErrorValues(lines, r, vErrors)) {
        oErrors->Add(vNumber, vErrors);
        oMap->Add(vNumber, Variant(int32_t(0)));
        continue;
      }
      rs->AddNew();
      rs->SetCollect(Variant("CONTRACTHEADERID"), Variant(i_lHeaderId));
      rs->SetCollect(Variant("CONTRACTLINEID"), Variant(lLine));
      rs->SetCollect(Variant("ORIGIN"), Variant(i_nOrigin));
      rs->SetCollect(Variant("LINESTATUS"), Variant(int32_t(EContractLineStatus::UnderDraft)));
      rs->SetCollect(Variant("EFFECTIVEDATE"), vEffective);
      rs->SetCollect(Variant("EXPIRYDATE"), vExpiry);
      rs->SetCollect(Variant("DISCAMOUNT"), Variant(0.0));
      for (int f = 0; f < int(kLineColumns.size()); ++f) {
        if (!kLineColumns[f]) continue;
        Variant v = lines.At(f, r);
        // A blank amount is NULL whether or not it is converted.
        if (std::find(kConverted.begin(), kConverted.end(), f) != kConverted.end())
          v = oCurrency ? oCurrency->Convert(v) : IsBlank(v) ? Variant::Null() : v;
        rs->SetCollect(Variant(kLineColumns[f]), v.IsEmpty() ? Variant::Null() : v);
      }
      ++added;
      oMap->Add(vNumber, Variant(lLine));
    }
    if (added > 0) q.WriteBatch(*rs);
    q.Close();  // the line recordset; the caller's connection stays open

    const com::Dictionary& map = *oMap;
    if (input.Exists(Variant("USERDATA"))) {
      Variant vUserData = Part(input, "USERDATA");
      if (oCurrency && vUserData.IsArray() && vUserData.Arr().Size() > 0) {
        com::SafeArray& ud = vUserData.ArrMut();
        com::SafeArray codes = com::SafeArray::Vector(0, ud.UBound(2));
        for (int32_t r = ud.LBound(2); r <= ud.UBound(2); ++r) codes.At(r) = ud.At(2, r);
        Variant vCodes(std::move(codes));
        com::ObjectPtr oAttribute = Lib::GetComponent("HalvexTemplate.Attribute");
        std::vector<Variant> args{vCodes, Variant(com::SafeArray::Vector({Variant("DATATYPE")}))};
        auto oTypes = com::Deref(oAttribute).Invoke("GetMultipleAttributesDetails", com::DispKind::Method, args)
                          .As<com::Dictionary>();
        oAttribute.reset();
        for (int32_t r = ud.LBound(2); r <= ud.UBound(2); ++r) {
          const Variant* item = oTypes ? oTypes->Find(ud.At(2, r)) : nullptr;
          const Variant type = item && item->IsArray() ? item->Arr().At(item->Arr().LBound()) : Variant::Null();
          if (!type.IsNull() && !type.IsEmpty() && type.ToDouble() == kCurrencyAmount)
            ud.At(3, r) = oCurrency->Convert(ud.At(3, r));
        }
      }
      const Variant vUnits = Part(input, "UNIT");
      com::DictionaryPtr units = vUnits.IsObject() ? vUnits.As<com::Dictionary>() : nullptr;
      com::Dictionary none;
      InsertChildRows(kUserData, i_lHeaderId, map, vUserData, i_oCnnQuor, units ? units.get() : &none);
    }
    if (input.Exists(Variant("PRICEBREAKUP"))) {
      Variant vPrices = Part(input, "PRICEBREAKUP");
      if (oCurrency && vPrices.IsArray() && vPrices.Arr().Size() > 0) {
        com::SafeArray& p = vPrices.ArrMut();
        for (int32_t r = p.LBound(2); r <= p.UBound(2); ++r) p.At(3, r) = oCurrency->Convert(p.At(3, r));
      }
      InsertChildRows(kPrices, i_lHeaderId, map, vPrices, i_oCnnQuor, nullptr);
    }
    if (input.Exists(Variant("DISCOUNTBREAKUP")))
      InsertChildRows(kDiscounts, i_lHeaderId, map, Part(input, "DISCOUNTBREAKUP"), i_oCnnQuor, nullptr);
    if (input.Exists(Variant("DELIVERYSCHEDULE")))
      InsertChildRows(kSchedules, i_lHeaderId, map, Part(input, "DELIVERYSCHEDULE"), i_oCnnQuor, nullptr);

    if (input.Exists(Variant("LINEATTACHMENTS"))) {
      // Only the attachments of created lines are stored: another one has no line to hold it.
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
      if (!rows.empty()) {
        auto att = Offering<ZeqoGeneralMTS::IAttachment>(Lib::GetComponent("ZeqoGeneralMTS.Attachment"),
                                                         "ZeqoGeneralMTS.Attachment");
        att->InsertAttachments(kContract, i_lHeaderId, Variant(com::SafeArray::Vector(std::move(rows))));
      }
    }
    vResult = oMap->Items();
  });
  return vResult;
}

}  // namespace ZeqoContractMTS
