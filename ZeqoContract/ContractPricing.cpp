// The effective price of "ZeqoContract.Contract": the line price rule with the tier lookup of the contract line
// class, for one purchase and for many products in one statement.
#include "ContractClass.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "ZeqoUtility/String.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ZeqoContract {

namespace {

std::string Describe(const Variant& v) {
  if (v.IsNull()) return "NULL";
  try {
    return v.ToString();
  } catch (...) {
    return "?";
  }
}

// The columns that the line price rule reads from a chosen line.
struct PricingRow {
  Variant headerId, lineId, price, discPerc, discAmount, inclPrice, inclDisc, breakupType, calledQty, invoicedQty,
      eligibility;
};

struct PricedLine {
  Variant price, discPerc, discAmount;
};

bool FlagSet(const Variant& v) { return !v.IsNull() && !v.IsEmpty() && v.ToDouble() != 0; }

// A flagged line without tiers of that kind has nothing to price from: say which line and what is missing.
const SafeArray& TierValues(const Variant& result, const PricingRow& row, bool price) {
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
  if (!result.IsArray()) com::Raise(com::err::TypeMismatch);
  return result.Arr();
}

Variant LookUpTier(const ObjectPtr& oLine, const PricingRow& row, double quantity, int32_t kind) {
  if (row.breakupType.IsNull())
    com::Raise(com::err::InvalidNull, "",
               "Invalid use of Null: contract header " + Describe(row.headerId) + ", line " + Describe(row.lineId) +
                   " includes break-ups but its BREAKUPTYPE is NULL");
  std::vector<Variant> args{row.headerId, row.lineId, Variant(quantity), row.breakupType, Variant(kind)};
  return com::Deref(oLine).Invoke("GetContractPriceDiscFromBreakup", com::DispKind::Method, args);
}

// The line price rule: tiers where the line includes them, the line's own values elsewhere. The contract
// line component is created on first need when oLine is empty.
PricedLine PriceLine(const PricingRow& row, double i_fQuantity, ObjectPtr& oLine) {
  PricedLine out{row.price, row.discPerc, row.discAmount};
  const bool bPrice = FlagSet(row.inclPrice);
  const bool bDisc = FlagSet(row.inclDisc);
  if (!bPrice && !bDisc) return out;
  if (!oLine) oLine = Lib::GetComponent("ZeqoContractMTS.ContractLine");
  double dCumulative = i_fQuantity;
  if (!row.calledQty.IsNull()) dCumulative += row.calledQty.ToDouble();
  if (!row.invoicedQty.IsNull()) dCumulative += row.invoicedQty.ToDouble();
  const double dLookup =
      com::Equal(row.eligibility, Variant(int32_t{EPriceDiscEligiblity::Cumulative})) ? dCumulative : i_fQuantity;
  if (bPrice) {
    Variant r = LookUpTier(oLine, row, dLookup, EBreakupKind::PRICE);
    out.price = TierValues(r, row, true).At(0);
  }
  if (bDisc) {
    Variant r = LookUpTier(oLine, row, dLookup, EBreakupKind::DISCOUNT);
    const SafeArray& a = TierValues(r, row, false);
    out.discPerc = a.At(0);
    out.discAmount = a.At(1);
  }
  return out;
}

// The columns both effective-price statements read, after "CONTRACTLINE.CONTRACTHEADERID,CONTRACTLINEID,PRICE,
// DISCAMOUNT,".
constexpr const char* kEffectivePriceColumns =
    "DISCPERC,INCLPRICEBKP,INCLDISCBKP,BREAKUPTYPE,CURRENCYCODE,PAYMENTTERMCODE,PAYMENTMETHODCODE,"
    "DELIVERYTERMCODE,DELIVERYMETHODCODE,PACKAGINGTERMCODE,WARRANTYTERMCODE,PENALTYTERMCODE,CALLEDQUANTITY,"
    "INVOICEDQUANTITY,PRICEDISCELIGIBILITY,FREIGHTCHG,LEADTIME,TAXPERCENT,LOTSIZE";
constexpr const char* kLineJoinHeader =
    " FROM CONTRACTLINE INNER JOIN CONTRACTHEADER ON CONTRACTLINE.CONTRACTHEADERID = CONTRACTHEADER.CONTRACTHEADERID";

// One requested product of GetEffectivePriceforPdts.
struct ProductRequest {
  Variant key;  // the request's own key
  int32_t productId = 0;
  int32_t partnerId = 0;
  std::string commCode, unit;
};

// The rows of one statement of GetEffectivePriceforPdts, read in place from the detached recordset, with the
// lists by which a product finds its lines.
class CandidateRows {
 public:
  explicit CandidateRows(const std::shared_ptr<ado::Recordset>& rs) {
    for (int32_t i = 0; i < rs->FieldCount(); ++i) column_[rs->FieldAt(i).name] = i;
    for (; !rs->EOF_(); rs->MoveNext()) rows_.push_back(rs->CurrentValues());
    const int32_t prod = Column("PRODID"), comm = Column("COMMCODE");
    bp_ = Column("BUSINESSPARTNERID");
    unit_ = Column("UNIT");
    admin_ = Column("ADMINOFFICE");
    for (int32_t r = 0; r < static_cast<int32_t>(rows_.size()); ++r) {
      const Variant& p = At(prod, r);
      if (!p.IsNull()) {
        byProduct_[p.ToLong()].push_back(r);
      } else {
        const Variant& c = At(comm, r);
        if (!c.IsNull()) byCommodity_[c.ToString()].push_back(r);
      }
    }
  }

  int32_t Column(const std::string& name) const {
    auto it = column_.find(name);
    if (it == column_.end()) com::Raise(ado::errors::ItemNotFound, ado::kSourceFields, "Item not found: " + name);
    return it->second;
  }
  // A value as the recordset gives it: a field never read is Null.
  const Variant& At(int32_t field, int32_t row) const {
    static const Variant kNull = Variant::Null();
    const Variant& v = (*rows_[static_cast<size_t>(row)])[static_cast<size_t>(field)];
    return v.IsEmpty() ? kNull : v;
  }

  // The first row, in the statement's order, that prices the product: its partner and unit, and either the
  // product itself or its commodity without a product, each for the buying office or for no office.
  int32_t Choose(const ProductRequest& p, const std::string& office) const {
    auto fits = [&](int32_t r) {
      const Variant& b = At(bp_, r);
      const Variant& u = At(unit_, r);
      const Variant& o = At(admin_, r);
      return !b.IsNull() && b.ToLong() == p.partnerId && u.IsString() && u.Str() == p.unit &&
             (o.IsNull() || (o.IsString() && o.Str() == office));
    };
    auto first = [&](const std::vector<int32_t>* rows) {
      if (rows)
        for (int32_t r : *rows)
          if (fits(r)) return r;
      return -1;
    };
    auto pi = byProduct_.find(p.productId);
    auto ci = byCommodity_.find(p.commCode);
    int32_t a = first(pi == byProduct_.end() ? nullptr : &pi->second);
    int32_t b = first(ci == byCommodity_.end() ? nullptr : &ci->second);
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
  }

 private:
  std::vector<std::shared_ptr<const std::vector<Variant>>> rows_;
  int32_t bp_ = 0, unit_ = 0, admin_ = 0;
  std::unordered_map<std::string, int32_t> column_;
  std::unordered_map<int32_t, std::vector<int32_t>> byProduct_;
  std::unordered_map<std::string, std::vector<int32_t>> byCommodity_;
};

}  // namespace

DictionaryPtr Contract::GetEffectivePrice(int32_t i_lBPId, int32_t i_lProductId, const std::string& i_sCommCode,
                                          const std::string& i_sAdminOffice, com::Date i_dDate,
                                          const std::string& i_sUnit, double i_fQuantity, Variant& i_lContractHeaderId,
                                          Variant& i_lContractLineId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetEffectivePrice", [&](Lib::Query& q) -> DictionaryPtr {
    ObjectPtr oLine;
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add("SELECT TOP 1 CONTRACTLINE.CONTRACTHEADERID,CONTRACTLINEID,PRICE,DISCAMOUNT,");
    oSql.Add(kEffectivePriceColumns);
    oSql.Add(kLineJoinHeader);
    oSql.Add(" WHERE BUSINESSPARTNERID = ");
    oSql.Add(f.Long(i_lBPId));
    if (!i_lContractHeaderId.IsMissing() && !i_lContractLineId.IsMissing()) {
      oSql.Add(" AND CONTRACTHEADER.CONTRACTHEADERID = ");
      oSql.Add(f.Long(i_lContractHeaderId.ToLong()));
      oSql.Add(" AND CONTRACTLINE.CONTRACTLINEID = ");
      oSql.Add(f.Long(i_lContractLineId.ToLong()));
      oSql.Add(" AND LINESTATUS = ");
      oSql.Add(f.Long(EContractLineStatus::Active));
    } else {
      const std::string sOffice = f.String(i_sAdminOffice);
      const std::string sDate = f.Date(i_dDate);
      oSql.Add(" AND LINESTATUS = ");
      oSql.Add(f.Long(EContractLineStatus::Active));
      oSql.Add(" AND UNIT = ");
      oSql.Add(f.String(i_sUnit));
      oSql.Add(" AND CONTRACTLINE.EFFECTIVEDATE <= ");
      oSql.Add(sDate);
      oSql.Add(" AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= ");
      oSql.Add(sDate);
      oSql.Add(") AND ((PRODID = ");
      oSql.Add(f.Long(i_lProductId));
      oSql.Add(" AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
      oSql.Add(sOffice);
      oSql.Add(")) OR (COMMCODE = ");
      oSql.Add(f.String(i_sCommCode));
      oSql.Add(" AND PRODID IS NULL AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
      oSql.Add(sOffice);
      oSql.Add("))) ORDER BY PRODID DESC, COMMCODE DESC, ADMINOFFICE DESC");
    }
    const std::string sSql = oSql.Value();
    q.Connection();
    auto rs = q.Open(sSql, Cursor::ForwardOnly, false);
    q.ReleaseSql();
    DictionaryPtr oDic;
    if (!rs->EOF_()) {
      auto v = [&](const char* name) { return rs->FieldValue(IndexOf(rs, name)); };
      PricingRow row{v("CONTRACTHEADERID"), v("CONTRACTLINEID"),      v("PRICE"),
                     v("DISCPERC"),         v("DISCAMOUNT"),          v("INCLPRICEBKP"),
                     v("INCLDISCBKP"),      v("BREAKUPTYPE"),         v("CALLEDQUANTITY"),
                     v("INVOICEDQUANTITY"), v("PRICEDISCELIGIBILITY")};
      PricedLine priced = PriceLine(row, i_fQuantity, oLine);
      oDic = com::Dictionary::New();
      const Variant values[5] = {priced.price, priced.discPerc, priced.discAmount, row.headerId, row.lineId};
      for (size_t k = 0; k < kEffectivePriceResult.size(); ++k) {
        const char* key = kEffectivePriceResult[k];
        oDic->Add(Variant(key), k < 5 ? values[k] : v(key));
      }
    }
    return oDic;
  });
}

DictionaryPtr Contract::GetEffectivePriceforPdts(const std::string& i_sAdminOffice, com::Date i_dDate,
                                                 double i_fQuantity, const DictionaryPtr& i_oDicPdtdetails) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetEffectivePriceforPdts", [&](Lib::Query& q) -> DictionaryPtr {
    ObjectPtr oLine;
    q.Connection();
    ZeqoUtility::IString& oSql = q.Sql();
    oLine = Lib::GetComponent("ZeqoContractMTS.ContractLine");
    auto oDic = com::Dictionary::New();
    SafeArray aEntry = SafeArray::Vector(0, static_cast<int32_t>(kProductPriceEntry.size()) - 1);

    std::vector<ProductRequest> products;
    for (const auto& e : com::Deref(i_oDicPdtdetails).Entries()) {
      if (!e.item.IsArray()) com::Raise(com::err::TypeMismatch);
      const SafeArray& a = e.item.Arr();
      ProductRequest p;
      p.key = e.key;
      p.productId = e.key.ToLong();
      p.partnerId = a.At(0).ToLong();
      p.commCode = a.At(1).ToString();
      p.unit = a.At(2).ToString();
      products.push_back(std::move(p));
    }

    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    const std::string sOffice = f.String(i_sAdminOffice);
    const std::string sDate = f.Date(i_dDate);
    if (!products.empty()) {
      // One statement for all products: the lines are joined with the request's rows, in a branch for the lines
      // of a product and one for the lines of a commodity without a product, so that a line is compared with
      // its own product's rows only and the statement grows with the request, not with its square. Partner
      // and unit of the candidate lines are read too: a line prices only its own partner's product in its own
      // unit. A row that several products share is asked once.
      // The request repeats its partners, units and commodities, and names each product twice: each value is
      // formed once per call (the formatter gives one value the same literal every time).
      std::unordered_map<int32_t, std::string> longLiterals;
      std::unordered_map<std::string, std::string> stringLiterals;
      auto lLit = [&](int32_t v) -> const std::string& {
        auto it = longLiterals.find(v);
        if (it == longLiterals.end()) it = longLiterals.emplace(v, f.Long(v)).first;
        return it->second;
      };
      auto sLit = [&](const std::string& v) -> const std::string& {
        auto it = stringLiterals.find(v);
        if (it == stringLiterals.end()) it = stringLiterals.emplace(v, f.String(v)).first;
        return it->second;
      };
      std::unordered_set<std::string> seen;
      auto requestRows = [&](bool product) {
        bool firstRow = true;
        seen.clear();
        for (const ProductRequest& p : products) {
          std::string row = "(" + (product ? lLit(p.productId) : sLit(p.commCode)) + "," + lLit(p.partnerId) + "," +
                            sLit(p.unit) + ")";
          if (!seen.insert(row).second) continue;
          if (!firstRow) oSql.Add(",");
          oSql.Add(row);
          firstRow = false;
        }
      };
      // A request whose products all share one unit compares the lines with that unit as a constant: the
      // PostgreSQL planner estimates a join on the unit of a value list it keeps no statistics for as if almost
      // no line matched, and then reads the headers by a nested loop instead of joining them by hash (a third
      // of the statement's time at 20000 products). The rows are the same.
      const std::string& sUnit = products.front().unit;
      const bool bOneUnit =
          std::all_of(products.begin(), products.end(), [&](const ProductRequest& p) { return p.unit == sUnit; });
      auto branch = [&](const char* request, const std::string& match, const std::string& also) {
        // Named, so that the union can be ordered by it on both engines.
        oSql.Add("SELECT CONTRACTLINE.CONTRACTHEADERID AS CONTRACTHEADERID,CONTRACTLINEID,PRICE,DISCAMOUNT,DISCPERC,");
        oSql.Add("INCLPRICEBKP,");
        oSql.Add("INCLDISCBKP,BREAKUPTYPE,CURRENCYCODE,FREIGHTCHG,LEADTIME,TAXPERCENT,LOTSIZE,CALLEDQUANTITY,");
        oSql.Add("INVOICEDQUANTITY,PRICEDISCELIGIBILITY,PRODID,COMMCODE,ADMINOFFICE,BUSINESSPARTNERID,UNIT FROM ");
        oSql.Add(request);
        oSql.Add(" INNER JOIN CONTRACTLINE ON ");
        oSql.Add(match);
        if (!bOneUnit) {
          oSql.Add(" AND UNIT = ");
          oSql.Add(request);
          oSql.Add(".REQUNIT");
        }
        oSql.Add(" INNER JOIN CONTRACTHEADER ON CONTRACTLINE.CONTRACTHEADERID = CONTRACTHEADER.CONTRACTHEADERID");
        oSql.Add(" AND BUSINESSPARTNERID = ");
        oSql.Add(request);
        oSql.Add(".REQPARTNERID WHERE LINESTATUS = ");
        oSql.Add(f.Long(EContractLineStatus::Active));
        if (bOneUnit) {
          oSql.Add(" AND UNIT = ");
          oSql.Add(sLit(sUnit));
        }
        oSql.Add(" AND CONTRACTLINE.EFFECTIVEDATE <= ");
        oSql.Add(sDate);
        oSql.Add(" AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= ");
        oSql.Add(sDate);
        oSql.Add(") AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
        oSql.Add(sOffice);
        oSql.Add(")");
        oSql.Add(also);
      };
      // The requested products, and for a planner that uses statistics the commodities, once more as lists on
      // the line itself: such a planner then sees how few lines a branch reads and starts from them, not from
      // every header of the requested partners. Without statistics the commodity list makes it read more lines.
      const auto cn = std::dynamic_pointer_cast<ado::Connection>(q.Connection());
      const bool bListCommodities = cn && cn->PlansFromStatistics();
      auto lineList = [&](bool product) {
        std::string list;
        seen.clear();
        for (const ProductRequest& p : products) {
          const std::string& value = product ? lLit(p.productId) : sLit(p.commCode);
          if (!seen.insert(value).second) continue;
          list += list.empty() ? (product ? " AND PRODID IN (" : " AND COMMCODE IN (") : ",";
          list += value;
        }
        return list + ")";
      };
      oSql.Add("WITH REQPRODUCT (REQPRODID,REQPARTNERID,REQUNIT) AS (VALUES ");
      requestRows(true);
      oSql.Add("), REQCOMMODITY (REQCOMMCODE,REQPARTNERID,REQUNIT) AS (VALUES ");
      requestRows(false);
      oSql.Add(") ");
      branch("REQPRODUCT", "PRODID = REQPRODUCT.REQPRODID", lineList(true));
      oSql.Add(" UNION ALL ");
      branch("REQCOMMODITY", "COMMCODE = REQCOMMODITY.REQCOMMCODE AND PRODID IS NULL",
             bListCommodities ? lineList(false) : std::string());
      oSql.Add(" ORDER BY CONTRACTHEADERID, PRODID DESC, COMMCODE DESC, ADMINOFFICE DESC");
      auto rs = q.OpenDetached(oSql.Value(), Cursor::Static);
      oSql.Reset();
      CandidateRows rows(rs);
      // The columns a chosen row gives, looked up once.
      static constexpr const char* kPricingColumns[] = {
          "CONTRACTHEADERID", "CONTRACTLINEID", "PRICE",          "DISCPERC",         "DISCAMOUNT",          "INCLPRICEBKP",
          "INCLDISCBKP",      "BREAKUPTYPE",    "CALLEDQUANTITY", "INVOICEDQUANTITY", "PRICEDISCELIGIBILITY"};
      int32_t pricing[std::size(kPricingColumns)];
      for (size_t k = 0; k < std::size(kPricingColumns); ++k) pricing[k] = rows.Column(kPricingColumns[k]);
      std::vector<int32_t> entry;
      for (size_t k = 5; k < kProductPriceEntry.size(); ++k) entry.push_back(rows.Column(kProductPriceEntry[k]));
      // A line chosen by several products (a commodity line) is priced once: its break-ups, the quantity and
      // the line's totals are the same for each of them.
      std::unordered_map<int32_t, PricedLine> pricedRows;
      for (const ProductRequest& p : products) {
        const int32_t r = rows.Choose(p, i_sAdminOffice);
        if (r < 0) continue;
        auto v = [&](size_t k) { return rows.At(pricing[k], r); };
        PricingRow row{v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9), v(10)};
        auto known = pricedRows.find(r);
        if (known == pricedRows.end()) known = pricedRows.emplace(r, PriceLine(row, i_fQuantity, oLine)).first;
        const PricedLine& priced = known->second;
        aEntry.At(0) = row.headerId;
        aEntry.At(1) = row.lineId;
        aEntry.At(2) = priced.price;
        aEntry.At(3) = priced.discPerc;
        aEntry.At(4) = priced.discAmount;
        for (size_t k = 0; k < entry.size(); ++k) aEntry.At(static_cast<int32_t>(k) + 5) = rows.At(entry[k], r);
        oDic->Add(p.key, Variant(aEntry));
      }
    }
    return oDic;
  });
}

}  // namespace ZeqoContract
