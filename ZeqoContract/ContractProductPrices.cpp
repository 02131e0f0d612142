// The effective price of many products in "ZeqoContract.Contract": the candidate lines of every product read by
// one statement, each product's line chosen among them and priced by the line price rule.
#include "ContractClass.h"
#include "ContractPriceRule.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "ZeqoUtility/String.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ZeqoContract {

namespace {

// One requested product of GetEffectivePriceforPdts.
struct ProductRequest {
  Variant key;  // the request's own key
  int32_t productId = 0;
  int32_t partnerId = 0;
  std::string commCode, unit;
};

// The positions of a ProductPriceRequest, the array under a product's key.
enum RequestField : int32_t { kRequestPartner = 0, kRequestCommodity = 1, kRequestUnit = 2 };
// The positions of a ProductPriceEntry: the chosen line, its priced values, then columns as the row gives them.
enum EntryField : int32_t {
  kEntryHeader = 0,
  kEntryLine = 1,
  kEntryPrice = 2,
  kEntryDiscPerc = 3,
  kEntryDiscAmount = 4,
  kEntryFirstRead = 5
};

std::vector<ProductRequest> ReadRequest(const DictionaryPtr& i_oDicPdtdetails) {
  std::vector<ProductRequest> products;
  for (const auto& e : com::Deref(i_oDicPdtdetails).Entries()) {
    if (!e.item.IsArray()) com::Raise(com::err::TypeMismatch);
    const SafeArray& a = e.item.Arr();
    ProductRequest p;
    p.key = e.key;
    p.productId = e.key.ToLong();
    p.partnerId = a.At(kRequestPartner).ToLong();
    p.commCode = a.At(kRequestCommodity).ToString();
    p.unit = a.At(kRequestUnit).ToString();
    products.push_back(std::move(p));
  }
  return products;
}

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

// The statement of GetEffectivePriceforPdts, written into the builder: the lines are joined with the request's
// rows, in a branch for the lines of a product and one for the lines of a commodity without a product, so that a
// line is compared with its own product's rows only and the statement grows with the request, not with its
// square. Partner and unit of the candidate lines are read too: a line prices only its own partner's product in
// its own unit. A row that several products share is asked once.
class CandidateStatement {
 public:
  CandidateStatement(ZeqoUtility::IString& sql, const std::vector<ProductRequest>& products, const std::string& office,
                     com::Date date, bool plansFromStatistics)
      : sql_(sql),
        products_(products),
        f_(Lib::ThreadFormatter()),
        office_(f_.String(office)),
        date_(f_.Date(date)),
        listProducts_(!plansFromStatistics || products.size() <= kMostListedProducts),
        listCommodities_(plansFromStatistics && products.size() <= kMostListedProducts) {
    // A request whose products all share one unit compares the lines with that unit as a constant: the
    // PostgreSQL planner estimates a join on the unit of a value list it keeps no statistics for as if almost
    // no line matched, and then reads the headers by a nested loop instead of joining them by hash (a third
    // of the statement's time at 20000 products). The request's rows then leave the unit out: a fifth of
    // PostgreSQL's time at 20000 products went on reading it in every row. The rows are the same.
    const std::string& unit = products.front().unit;
    oneUnit_ = std::all_of(products.begin(), products.end(), [&](const ProductRequest& p) { return p.unit == unit; });
  }

  void Write() {
    // The value lists go to the builder whole: one piece per product would cost a call of the builder each.
    std::string part = oneUnit_ ? "WITH REQPRODUCT (REQPRODID,REQPARTNERID) AS (VALUES "
                                : "WITH REQPRODUCT (REQPRODID,REQPARTNERID,REQUNIT) AS (VALUES ";
    RequestRows(true, part);
    part += oneUnit_ ? "), REQCOMMODITY (REQCOMMCODE,REQPARTNERID) AS (VALUES "
                     : "), REQCOMMODITY (REQCOMMCODE,REQPARTNERID,REQUNIT) AS (VALUES ";
    RequestRows(false, part);
    part += ") ";
    sql_.Add(part);
    Branch("REQPRODUCT", "PRODID = REQPRODUCT.REQPRODID", listProducts_ ? LineList(true) : std::string());
    sql_.Add(" UNION ALL ");
    Branch("REQCOMMODITY", "COMMCODE = REQCOMMODITY.REQCOMMCODE AND PRODID IS NULL",
           listCommodities_ ? LineList(false) : std::string());
    sql_.Add(" ORDER BY CONTRACTHEADERID, PRODID DESC, COMMCODE DESC, ADMINOFFICE DESC");
  }

 private:
  // A row of the request's value lists: a product (or a commodity), its partner, and its unit unless all share one.
  struct RequestRow {
    int32_t product, partner;
    std::string_view commodity, unit;
    bool operator==(const RequestRow&) const = default;
  };
  struct RequestRowHash {
    size_t operator()(const RequestRow& r) const {
      size_t h = std::hash<std::string_view>()(r.commodity) ^ (std::hash<std::string_view>()(r.unit) << 1);
      return h ^ (std::hash<int64_t>()((int64_t{r.product} << 32) ^ uint32_t(r.partner)) << 2);
    }
  };

  // The request repeats its partners, units and commodities, and names each product twice: each value is
  // formed once per call (the formatter gives one value the same literal every time).
  const std::string& Long(int32_t v) {
    auto it = longLiterals_.find(v);
    if (it == longLiterals_.end()) it = longLiterals_.emplace(v, f_.Long(v)).first;
    return it->second;
  }
  const std::string& Text(const std::string& v) {
    auto it = textLiterals_.find(v);
    if (it == textLiterals_.end()) it = textLiterals_.emplace(v, f_.String(v)).first;
    return it->second;
  }

  // The request's (product or commodity, partner[, unit]) rows, each distinct row once.
  void RequestRows(bool product, std::string& out) {
    std::unordered_set<RequestRow, RequestRowHash> seen;
    seen.reserve(products_.size());
    bool firstRow = true;
    for (const ProductRequest& p : products_) {
      const RequestRow row{product ? p.productId : 0, p.partnerId,
                           product ? std::string_view() : std::string_view(p.commCode),
                           oneUnit_ ? std::string_view() : std::string_view(p.unit)};
      if (!seen.insert(row).second) continue;
      out += firstRow ? "(" : ",(";
      out += product ? Long(p.productId) : Text(p.commCode);
      out += ',';
      out += Long(p.partnerId);
      if (!oneUnit_) {
        out += ',';
        out += Text(p.unit);
      }
      out += ')';
      firstRow = false;
    }
  }

  void Branch(const char* request, const std::string& match, const std::string& also) {
    // Named, so that the union can be ordered by it on both engines.
    sql_.Add("SELECT CONTRACTLINE.CONTRACTHEADERID AS CONTRACTHEADERID,CONTRACTLINEID,PRICE,DISCAMOUNT,DISCPERC,");
    sql_.Add("INCLPRICEBKP,");
    sql_.Add("INCLDISCBKP,BREAKUPTYPE,CURRENCYCODE,FREIGHTCHG,LEADTIME,TAXPERCENT,LOTSIZE,CALLEDQUANTITY,");
    sql_.Add("INVOICEDQUANTITY,PRICEDISCELIGIBILITY,PRODID,COMMCODE,ADMINOFFICE,BUSINESSPARTNERID,UNIT FROM ");
    sql_.Add(request);
    sql_.Add(" INNER JOIN CONTRACTLINE ON ");
    sql_.Add(match);
    if (!oneUnit_) {
      sql_.Add(" AND UNIT = ");
      sql_.Add(request);
      sql_.Add(".REQUNIT");
    }
    sql_.Add(" INNER JOIN CONTRACTHEADER ON CONTRACTLINE.CONTRACTHEADERID = CONTRACTHEADER.CONTRACTHEADERID");
    sql_.Add(" AND BUSINESSPARTNERID = ");
    sql_.Add(request);
    sql_.Add(".REQPARTNERID WHERE LINESTATUS = ");
    sql_.Add(f_.Long(EContractLineStatus::Active));
    if (oneUnit_) {
      sql_.Add(" AND UNIT = ");
      sql_.Add(Text(products_.front().unit));
    }
    sql_.Add(" AND CONTRACTLINE.EFFECTIVEDATE <= ");
    sql_.Add(date_);
    sql_.Add(" AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= ");
    sql_.Add(date_);
    sql_.Add(") AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
    sql_.Add(office_);
    sql_.Add(")");
    sql_.Add(also);
  }

  // The requested products, and for a planner that uses statistics the commodities, once more as lists on the
  // line itself: such a planner then sees how few lines a branch reads and starts from them, not from every
  // header of the requested partners (SQLite, without the product list, may start from the partners' headers).
  // Without statistics the commodity list makes it read more lines. A request of many products reads most
  // lines of its partners anyway, and PostgreSQL then spends more on estimating the lists than they save
  // (20000 products: 510-550 ms with them, 400-435 without; 5000: 265-278 against 240-246; 1000 about even;
  // 100: 17.6 against 20.3): beyond kMostListedProducts a planner that uses statistics is not given them.
  std::string LineList(bool product) {
    std::string list;
    std::unordered_set<int32_t> seenProducts;
    std::unordered_set<std::string_view> seenCommodities;
    for (const ProductRequest& p : products_) {
      if (product ? !seenProducts.insert(p.productId).second : !seenCommodities.insert(p.commCode).second) continue;
      list += list.empty() ? (product ? " AND PRODID IN (" : " AND COMMCODE IN (") : ",";
      list += product ? Long(p.productId) : Text(p.commCode);
    }
    return list + ")";
  }

  ZeqoUtility::IString& sql_;
  const std::vector<ProductRequest>& products_;
  const Lib::SqlFormatter& f_;
  const std::string office_, date_;
  static constexpr size_t kMostListedProducts = 2000;
  const bool listProducts_, listCommodities_;
  bool oneUnit_ = false;
  std::unordered_map<int32_t, std::string> longLiterals_;
  std::unordered_map<std::string, std::string> textLiterals_;
};

// Each product's chosen line priced into the entry, a copy of which is added under the request's key, in the
// request's order.
void AddChosenEntries(const CandidateRows& rows, const std::vector<ProductRequest>& products,
                      const std::string& i_sAdminOffice, double i_fQuantity, ObjectPtr& oLine, SafeArray& aEntry,
                      com::Dictionary& oDic) {
  // The columns a chosen row gives, looked up once.
  std::array<int32_t, kPricingColumnCount> pricing;
  for (size_t k = 0; k < kPricingColumns.size(); ++k) pricing[k] = rows.Column(kPricingColumns[k]);
  std::vector<int32_t> entry;
  for (size_t k = kEntryFirstRead; k < kProductPriceEntry.size(); ++k)
    entry.push_back(rows.Column(kProductPriceEntry[k]));
  // A line chosen by several products (a commodity line) is priced once: its break-ups, the quantity and
  // the line's totals are the same for each of them.
  std::unordered_map<int32_t, PricedLine> pricedRows;
  for (const ProductRequest& p : products) {
    const int32_t r = rows.Choose(p, i_sAdminOffice);
    if (r < 0) continue;
    PricingRow row = ReadPricingRow([&](PricingColumn c) { return rows.At(pricing[c], r); });
    auto known = pricedRows.find(r);
    if (known == pricedRows.end()) known = pricedRows.emplace(r, PriceLine(row, i_fQuantity, oLine)).first;
    const PricedLine& priced = known->second;
    aEntry.At(kEntryHeader) = row.headerId;
    aEntry.At(kEntryLine) = row.lineId;
    aEntry.At(kEntryPrice) = priced.price;
    aEntry.At(kEntryDiscPerc) = priced.discPerc;
    aEntry.At(kEntryDiscAmount) = priced.discAmount;
    for (size_t k = 0; k < entry.size(); ++k)
      aEntry.At(kEntryFirstRead + static_cast<int32_t>(k)) = rows.At(entry[k], r);
    oDic.Add(p.key, Variant(aEntry));
  }
}

}  // namespace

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
    const std::vector<ProductRequest> products = ReadRequest(i_oDicPdtdetails);
    if (products.empty()) return oDic;
    const auto cn = std::dynamic_pointer_cast<ado::Connection>(q.Connection());
    CandidateStatement(oSql, products, i_sAdminOffice, i_dDate, cn && cn->PlansFromStatistics()).Write();
    auto rs = q.OpenDetached(oSql.Value(), Cursor::Static);
    oSql.Reset();
    AddChosenEntries(CandidateRows(rs), products, i_sAdminOffice, i_fQuantity, oLine, aEntry, *oDic);
    return oDic;
  });
}

}  // namespace ZeqoContract
