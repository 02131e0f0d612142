// The effective price of one purchase in "ZeqoContract.Contract", and the line price rule with the tier lookup of
// the contract line class.
#include "ContractClass.h"
#include "ContractPriceRule.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Values.h"
#include "ZeqoUtility/String.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"

#include <array>
#include <string>
#include <vector>

namespace ZeqoContract {

namespace {

// Text for error messages: Null shows as "NULL", and a value whose conversion throws shows as "?",
// so the message itself never raises.
std::string Describe(const Variant& v) {
  if (v.IsNull()) return "NULL";
  try {
    return v.ToString();
  } catch (...) {
    return "?";
  }
}

// The positions of a break-up lookup's result: a price tier's price, a discount tier's two values.
enum TierField : int32_t { kTierPrice = 0, kTierDiscPerc = 0, kTierDiscAmount = 1 };

// A flagged line without tiers of that kind has nothing to price from: say which line and what is missing.
const SafeArray& TierValues(const Variant& result, const PricingRow& row, bool price) {
  // An Empty lookup result means the line has no tier of that kind. Price and discount raise
  // different product errors, each naming the header and the line.
  if (result.IsEmpty()) {
    std::string where = "Contract header " + Describe(row.headerId) + ", line " + Describe(row.lineId);
    if (price)
      Lib::RaiseProductError(EProductError::PriceBreakupNotFound,
                             "Price BreakUp does not Exist. " + where +
                                 " includes price break-ups (INCLPRICEBKP) but has none in CONTRACTPRICE");
    Lib::RaiseProductError(EProductError::DiscountBreakupNotFound,
                           "Discount BreakUp does not Exist. " + where +
                               " includes discount break-ups (INCLDISCBKP) but has none in CONTRACTDISCOUNT");
  }
  // Any other non-array result is a type mismatch.
  if (!result.IsArray()) com::Raise(com::err::TypeMismatch);
  return result.Arr();
}

Variant LookUpTier(const ObjectPtr& oLine, const PricingRow& row, double quantity, int32_t kind) {
  // A Null BREAKUPTYPE raises "Invalid use of Null", naming the header and line, before the
  // component is called.
  if (row.breakupType.IsNull())
    com::Raise(com::err::InvalidNull, "",
               "Invalid use of Null: contract header " + Describe(row.headerId) + ", line " + Describe(row.lineId) +
                   " includes break-ups but its BREAKUPTYPE is NULL");
  // kind chooses price or discount tiers, and quantity is the lookup quantity that PriceLine
  // chose.
  return com::CallMethod(oLine, "GetContractPriceDiscFromBreakup",
                         {row.headerId, row.lineId, Variant(quantity), row.breakupType, Variant(kind)});
}

// The columns the single-purchase statement reads, after "CONTRACTLINE.CONTRACTHEADERID,CONTRACTLINEID,PRICE,
// DISCAMOUNT,".
constexpr const char* kEffectivePriceColumns =
    "DISCPERC,INCLPRICEBKP,INCLDISCBKP,BREAKUPTYPE,CURRENCYCODE,PAYMENTTERMCODE,PAYMENTMETHODCODE,"
    "DELIVERYTERMCODE,DELIVERYMETHODCODE,PACKAGINGTERMCODE,WARRANTYTERMCODE,PENALTYTERMCODE,CALLEDQUANTITY,"
    "INVOICEDQUANTITY,PRICEDISCELIGIBILITY,FREIGHTCHG,LEADTIME,TAXPERCENT,LOTSIZE";
// The position of each column the price reads, in the statement's own list: the fields are taken by position,
// the list being this file's.
struct SelectedColumns {
  // The index of each pricing column in the statement's list, or -1 for a name the list lacks.
  std::array<int32_t, kPricingColumnCount> pricing{};
  // The index of each result key's column, used for the keys past the priced ones.
  std::array<int32_t, kEffectivePriceResult.size()> result{};
};
const SelectedColumns& Selected() {
  // Built once by a static initializer. The list is the four leading columns followed by
  // kEffectivePriceColumns split at its commas.
  static const SelectedColumns c = [] {
    std::vector<std::string> names = {"CONTRACTHEADERID", "CONTRACTLINEID", "PRICE", "DISCAMOUNT"};
    const std::string rest = kEffectivePriceColumns;
    // b runs up to rest.size() inclusive, so the name after the last comma is kept: "A,B" gives
    // "A" (b 0, e 1), then "B" (b 2, e 3), and then b 4 ends the loop.
    for (size_t b = 0, e; b <= rest.size(); b = e + 1) {
      e = rest.find(',', b);
      if (e == std::string::npos) e = rest.size();
      names.push_back(rest.substr(b, e - b));
    }
    auto at = [&](const char* name) {
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int32_t>(i);
      return int32_t{-1};
    };
    SelectedColumns out;
    for (size_t k = 0; k < kPricingColumns.size(); ++k) out.pricing[k] = at(kPricingColumns[k]);
    for (size_t k = 0; k < kEffectivePriceResult.size(); ++k) out.result[k] = at(kEffectivePriceResult[k]);
    return out;
  }();
  return c;
}
constexpr const char* kLineJoinHeader =
    " FROM CONTRACTLINE INNER JOIN CONTRACTHEADER ON CONTRACTLINE.CONTRACTHEADERID = CONTRACTHEADER.CONTRACTHEADERID";

}  // namespace

PricedLine PriceLine(const PricingRow& row, double i_fQuantity, ObjectPtr& oLine) {
  // Starts from the line's own values. With neither tier flag set, these are returned as read.
  PricedLine out{row.price, row.discPerc, row.discAmount};
  // IsNonZero treats Null and Empty as "does not include tiers".
  const bool bPrice = Lib::IsNonZero(row.inclPrice);
  const bool bDisc = Lib::IsNonZero(row.inclDisc);
  if (!bPrice && !bDisc) return out;
  // The component is created only when a line includes tiers. It goes back through oLine, so later
  // calls reuse it.
  if (!oLine) oLine = Lib::GetComponent("ZeqoContractMTS.ContractLine");
  // The cumulative quantity is the requested quantity plus the called and invoiced quantities,
  // with Null adding nothing: 10 requested, 40 called and Null invoiced give 50.
  double dCumulative = i_fQuantity;
  if (!row.calledQty.IsNull()) dCumulative += row.calledQty.ToDouble();
  if (!row.invoicedQty.IsNull()) dCumulative += row.invoicedQty.ToDouble();
  // Only Cumulative eligibility looks up tiers with the cumulative quantity; any other value uses
  // the requested quantity alone.
  const double dLookup =
      com::Equal(row.eligibility, Variant(int32_t{EPriceDiscEligiblity::Cumulative})) ? dCumulative : i_fQuantity;
  if (bPrice) {
    Variant r = LookUpTier(oLine, row, dLookup, EBreakupKind::PRICE);
    // The price tier's first element replaces the line's price.
    out.price = TierValues(r, row, true).At(kTierPrice);
  }
  if (bDisc) {
    Variant r = LookUpTier(oLine, row, dLookup, EBreakupKind::DISCOUNT);
    const SafeArray& a = TierValues(r, row, false);
    // The discount tier gives the percentage at 0 and the amount at 1, and both replace the line's
    // values.
    out.discPerc = a.At(kTierDiscPerc);
    out.discAmount = a.At(kTierDiscAmount);
  }
  return out;
}

DictionaryPtr Contract::GetEffectivePrice(int32_t i_lBPId, int32_t i_lProductId, const std::string& i_sCommCode,
                                          const std::string& i_sAdminOffice, com::Date i_dDate,
                                          const std::string& i_sUnit, double i_fQuantity, Variant& i_lContractHeaderId,
                                          Variant& i_lContractLineId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetEffectivePrice", [&](Lib::Query& q) -> DictionaryPtr {
    ObjectPtr oLine;
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    // The pieces are joined here and handed to the builder whole: a call of the builder per piece cost more
    // than the rest of the client side of the selection.
    std::string sText;
    sText.reserve(1024);
    sText.append("SELECT TOP 1 CONTRACTLINE.CONTRACTHEADERID,CONTRACTLINEID,PRICE,DISCAMOUNT,");
    sText.append(kEffectivePriceColumns);
    sText.append(kLineJoinHeader);
    sText.append(" WHERE BUSINESSPARTNERID = ");
    sText.append(f.Long(i_lBPId));
    // The exact-line branch applies only when both ids are given. It still requires the partner
    // and an active line, but ignores product, commodity, office, unit and date; with only one id
    // given, the search branch runs instead.
    if (!i_lContractHeaderId.IsMissing() && !i_lContractLineId.IsMissing()) {
      sText.append(" AND CONTRACTHEADER.CONTRACTHEADERID = ");
      sText.append(f.Long(i_lContractHeaderId.ToLong()));
      sText.append(" AND CONTRACTLINE.CONTRACTLINEID = ");
      sText.append(f.Long(i_lContractLineId.ToLong()));
      sText.append(" AND LINESTATUS = ");
      sText.append(f.Long(EContractLineStatus::Active));
    } else {
      // The office and date literals are formed once, because each is written twice.
      const std::string sOffice = f.String(i_sAdminOffice);
      const std::string sDate = f.Date(i_dDate);
      sText.append(" AND LINESTATUS = ");
      sText.append(f.Long(EContractLineStatus::Active));
      sText.append(" AND UNIT = ");
      sText.append(f.String(i_sUnit));
      sText.append(" AND CONTRACTLINE.EFFECTIVEDATE <= ");
      sText.append(sDate);
      sText.append(" AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= ");
      sText.append(sDate);
      // The statement takes product lines for this office or no office, or commodity lines without
      // a product; TOP 1 keeps only the first row of the ORDER BY.
      sText.append(") AND ((PRODID = ");
      sText.append(f.Long(i_lProductId));
      sText.append(" AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
      sText.append(sOffice);
      sText.append(")) OR (COMMCODE = ");
      sText.append(f.String(i_sCommCode));
      sText.append(" AND PRODID IS NULL AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
      sText.append(sOffice);
      sText.append("))) ORDER BY PRODID DESC, COMMCODE DESC, ADMINOFFICE DESC");
    }
    ZeqoUtility::IString& oSql = q.Sql();
    // The whole text goes to the builder in one Add.
    oSql.Add(sText);
    const std::string sSql = oSql.Value();
    q.Connection();
    auto rs = q.Open(sSql, Cursor::ForwardOnly, false);
    q.ReleaseSql();
    DictionaryPtr oDic;
    // With no matching line, the null pointer is returned.
    if (!rs->EOF_()) {
      const SelectedColumns& column = Selected();
      // Fields are read by their position in the statement's list, found by Selected().
      PricingRow row = ReadPricingRow([&](PricingColumn c) { return rs->FieldValue(column.pricing[c]); });
      PricedLine priced = PriceLine(row, i_fQuantity, oLine);
      oDic = com::Dictionary::New();
      oDic->Reserve(kEffectivePriceResult.size());
      // The result's first keys are the priced values and the chosen line; the others are columns as read.
      std::array<Variant, 5> chosen = {std::move(priced.price), std::move(priced.discPerc),
                                       std::move(priced.discAmount), row.headerId, row.lineId};
      for (size_t k = 0; k < kEffectivePriceResult.size(); ++k) {
        const char* key = kEffectivePriceResult[k];
        // The first five keys take the priced values and the chosen ids; every later key is read
        // from the row at its column's position.
        oDic->Add(Variant(key), k < chosen.size() ? std::move(chosen[k]) : rs->FieldValue(column.result[k]));
      }
    }
    return oDic;
  });
}

}  // namespace ZeqoContract
