// "ZeqoContract.Contract": the read side of contracts. Readers of headers, lines, break-ups and user data,
// the contract search, export and activity queries, the effective price of one purchase and of many
// products, range and schedule checks, RFQ candidates and plant lists. Nothing here writes or votes.
#include "ZeqoContract/Contract.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Classes.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoUtility/String.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace ZeqoContract {

namespace {

using com::DictionaryPtr;
using com::ObjectPtr;
using com::SafeArray;
using com::Variant;
using Lib::Builder;

// SQLite refuses an expression tree deeper than 1000 levels, and each product group of the OR list adds one:
// the statement of GetEffectivePriceforPdts takes at most 993 groups there. Longer requests are asked in as few
// statements as that allows, with a small margin.
constexpr size_t kSqliteProductGroupsPerStatement = 990;

using Lib::AsRecordset;
using Lib::Cursor;
using Lib::NewBuilder;
using Lib::OpenDetached;
using Lib::OpenRecordset;

Variant NullAsText(const Variant& v) { return v.IsNull() ? Variant("") : v; }

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A one-dimensional array of names from the caller, with its bounds.
struct NameList {
  int32_t lbound = 0;
  int32_t ubound = -1;
  std::vector<std::string> names;  // element lbound + k at k
  std::string Join(const std::string& sep) const {
    std::string s;
    for (size_t k = 0; k < names.size(); ++k) {
      if (k) s += sep;
      s += names[k];
    }
    return s;
  }
};

NameList ReadNames(const Variant& v) {
  if (!v.IsArray()) com::Raise(com::err::TypeMismatch);
  const SafeArray& a = v.Arr();
  if (a.Dims() != 1) com::Raise(com::err::TypeMismatch);
  NameList n;
  n.lbound = a.LBound();
  n.ubound = a.UBound();
  for (int32_t i = n.lbound; i <= n.ubound; ++i) n.names.push_back(a.At(i).ToString());
  return n;
}

// Column names from a caller reach SQL text only when they are columns of the table.
void CheckColumns(const char* table, const NameList& n) {
  for (const auto& name : n.names) Lib::CheckColumnName(table, name);
}

// The identifiers of an array as long literals joined with ",".
std::string LongList(const Lib::SqlFormatter& f, const Variant& v) {
  if (!v.IsArray()) com::Raise(com::err::TypeMismatch);
  const SafeArray& a = v.Arr();
  if (a.Dims() != 1) com::Raise(com::err::TypeMismatch);
  std::string s;
  for (int32_t i = a.LBound(); i <= a.UBound(); ++i) {
    if (i > a.LBound()) s += ",";
    s += f.Long(a.At(i).ToLong());
  }
  return s;
}

// The value stored under key, or Empty; reading a record never adds keys to it.
Variant ItemOf(const DictionaryPtr& d, const char* key) {
  const Variant* v = com::Deref(d).Find(Variant(key));
  return v ? *v : Variant();
}

int32_t IndexOf(const std::shared_ptr<ado::Recordset>& rs, const char* name) { return rs->FieldIndex(Variant(name)); }

// Adds every remaining row under its key column: an array of the named fields, at the names' own indexes.
void AddRowsByKey(const std::shared_ptr<ado::Recordset>& rs, const NameList& n, const char* keyColumn,
                  com::Dictionary& out) {
  SafeArray row = SafeArray::Vector(0, n.ubound);
  std::vector<int32_t> idx;
  for (const auto& name : n.names) idx.push_back(rs->FieldIndex(Variant(name)));
  const int32_t iKey = IndexOf(rs, keyColumn);
  while (!rs->EOF_()) {
    for (size_t k = 0; k < idx.size(); ++k) row.At(n.lbound + static_cast<int32_t>(k)) = rs->FieldValue(idx[k]);
    out.Add(rs->FieldValue(iKey), Variant(row));
    rs->MoveNext();
  }
}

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

// The rows of one statement of GetEffectivePriceforPdts, with the lists by which a product finds its lines.
class CandidateRows {
 public:
  explicit CandidateRows(const std::shared_ptr<ado::Recordset>& rs) {
    for (int32_t i = 0; i < rs->FieldCount(); ++i) column_[rs->FieldAt(i).name] = i;
    if (!rs->EOF_()) rows_ = rs->GetRows();
    count_ = rows_.IsArray() ? rows_.Arr().Count(2) : 0;
    const int32_t prod = Column("PRODID"), comm = Column("COMMCODE");
    for (int32_t r = 0; r < count_; ++r) {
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
  const Variant& At(int32_t field, int32_t row) const { return rows_.Arr().At(field, row); }

  // The first row, in the statement's order, that prices the product: its partner and unit, and either the
  // product itself or its commodity without a product, each for the buying office or for no office.
  int32_t Choose(const ProductRequest& p, const std::string& office) const {
    const int32_t bp = Column("BUSINESSPARTNERID"), unit = Column("UNIT"), admin = Column("ADMINOFFICE");
    auto fits = [&](int32_t r) {
      const Variant& b = At(bp, r);
      const Variant& u = At(unit, r);
      const Variant& o = At(admin, r);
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
  Variant rows_;
  int32_t count_ = 0;
  std::unordered_map<std::string, int32_t> column_;
  std::unordered_map<int32_t, std::vector<int32_t>> byProduct_;
  std::unordered_map<std::string, std::vector<int32_t>> byCommodity_;
};

class Contract final : public IContract {
 public:
  // ---- record readers -------------------------------------------------------------------------------------

  DictionaryPtr GetContractHeaderDetails(int32_t i_lContractHeaderId, const Variant& i_aFieldNames) override {
    ZEQO_CALL_SCOPE;
    return ReadOneRecord("GetContractHeaderDetails", "CONTRACTHEADER", i_aFieldNames, [&](const Lib::SqlFormatter& f) {
      return " FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + f.Long(i_lContractHeaderId);
    });
  }

  bool IsLinePresent(int32_t i_lContractHeaderId) override {
    ZEQO_CALL_SCOPE;
    try {
      return Lib::CheckIfExistsInTable("CONTRACTLINE", Variant(SafeArray::Vector({Variant("CONTRACTHEADERID")})),
                                       Variant(SafeArray::Vector({Variant(i_lContractHeaderId)})),
                                       Variant(SafeArray::Vector({Variant(false)})));
    } catch (...) {
      Lib::HandleError("ZeqoContract.Contract.IsLinePresent");
      throw;
    }
  }

  DictionaryPtr GetContractLineDetails(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                       const Variant& i_aFieldNames) override {
    ZEQO_CALL_SCOPE;
    return ReadOneRecord("GetContractLineDetails", "CONTRACTLINE", i_aFieldNames, [&](const Lib::SqlFormatter& f) {
      return " FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + f.Long(i_lContractHeaderId) +
             " AND CONTRACTLINEID = " + f.Long(i_lContractLineId);
    });
  }

  DictionaryPtr GetAllLinesFromHeader(int32_t i_lHeaderID, const Variant& i_aFieldNames) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      if (!i_aFieldNames.IsArray()) return nullptr;
      NameList n = ReadNames(i_aFieldNames);
      if (Trim(n.Join(",")).empty()) return nullptr;
      CheckColumns("CONTRACTLINE", n);
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add("SELECT CONTRACTLINEID, ");
      oSql->Add(n.Join(","));
      oSql->Add(" FROM CONTRACTLINE WHERE CONTRACTHEADERID = ");
      oSql->Add(f.Long(i_lHeaderID));
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      auto rs = AsRecordset(oRs);
      auto oDic = com::Dictionary::New();
      SafeArray row = SafeArray::Vector(0, n.ubound);
      std::vector<int32_t> idx;
      for (const auto& name : n.names) idx.push_back(rs->FieldIndex(Variant(name)));
      const int32_t iLine = IndexOf(rs, "CONTRACTLINEID");
      while (!rs->EOF_()) {
        for (size_t k = 0; k < idx.size(); ++k)
          row.At(n.lbound + static_cast<int32_t>(k)) = NullAsText(rs->FieldValue(idx[k]));
        oDic->Add(Variant(rs->FieldValue(iLine).ToLong()), Variant(row));
        rs->MoveNext();
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("GetAllLinesFromHeader", oRs, oCnn, oSql);
    }
  }

  Variant GetActiveContractFieldsperSupplier(int32_t i_lProductId, const Variant& i_aLineFieldNames) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      Variant vResult;
      // The three header columns are named exactly; every other name must be a line column. The names are
      // checked before anything reaches the database.
      NameList n = ReadNames(i_aLineFieldNames);
      auto fromHeader = [](const std::string& name) {
        return name == "BUSINESSPARTNERID" || name == "CONTRACTHEADERID" || name == "CURRENCYCODE";
      };
      for (const auto& name : n.names)
        if (!fromHeader(name)) Lib::CheckColumnName("CONTRACTLINE", name);
      oCnn = Lib::GetQuorConnection();
      oSql = NewBuilder();
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql->Add(" SELECT ");
      for (size_t k = 0; k < n.names.size(); ++k) {
        const std::string& name = n.names[k];
        oSql->Add(fromHeader(name) ? " CONTRACTHEADER." : " CONTRACTLINE.");
        oSql->Add(name);
        if (k + 1 < n.names.size()) oSql->Add(",");
      }
      oSql->Add(" FROM CONTRACTLINE, CONTRACTHEADER ");
      oSql->Add(" WHERE CONTRACTLINE.PRODID = ");
      oSql->Add(f.Long(i_lProductId));
      oSql->Add(" AND CONTRACTLINE.CONTRACTHEADERID = ");
      oSql->Add(" CONTRACTHEADER.CONTRACTHEADERID");
      oSql->Add(" AND CONTRACTLINE.LINESTATUS = ");
      oSql->Add("25");
      oSql->Add(" ORDER BY CONTRACTHEADER.BUSINESSPARTNERID, ");
      oSql->Add(" CONTRACTHEADER.CONTRACTHEADERID, CONTRACTLINE.CONTRACTLINEID");
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::Keyset, false);
      auto rs = AsRecordset(oRs);
      if (!(rs->BOF() && rs->EOF_())) {
        const int32_t count = rs->RecordCount();
        SafeArray a(std::vector<SafeArray::Bound>{{0, count}, {0, n.ubound + 1}});
        std::vector<int32_t> idx;
        for (const auto& name : n.names) idx.push_back(rs->FieldIndex(Variant(name)));
        for (int32_t r = 0; r < count && !rs->EOF_(); ++r) {
          for (size_t k = 0; k < idx.size(); ++k) {
            Variant v = rs->FieldValue(idx[k]);
            if (!v.IsNull()) a.At(r, n.lbound + static_cast<int32_t>(k)) = std::move(v);
          }
          rs->MoveNext();
        }
        vResult = Variant(std::move(a));
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return vResult;
    } catch (...) {
      Fail("GetActiveContractFieldsperSupplier", oRs, oCnn, oSql);
    }
  }

  Variant GetPriceDiscountBreakups(int32_t i_lHeaderID, int32_t i_lLineId, int32_t i_nBreakUpType) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      const bool bPrice = i_nBreakUpType == EBreakupKind::PRICE;
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add(bPrice ? "SELECT * FROM CONTRACTPRICE WHERE CONTRACTHEADERID = "
                       : "SELECT * FROM CONTRACTDISCOUNT WHERE CONTRACTHEADERID = ");
      oSql->Add(f.Long(i_lHeaderID));
      oSql->Add(" AND CONTRACTLINEID = ");
      oSql->Add(f.Long(i_lLineId));
      oSql->Add(" ORDER BY QUANTITY");
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      auto rs = AsRecordset(oRs);
      Variant vResult;
      if (!rs->EOF_()) {
        // The row count of a forward-only cursor is known only once the rows are read.
        std::vector<std::vector<Variant>> rows;
        std::vector<int32_t> idx{IndexOf(rs, "QUANTITY")};
        if (bPrice) {
          idx.push_back(IndexOf(rs, "PRICE"));
        } else {
          idx.push_back(IndexOf(rs, "DISCPERC"));
          idx.push_back(IndexOf(rs, "DISCAMOUNT"));
        }
        while (!rs->EOF_()) {
          std::vector<Variant> r;
          for (int32_t i : idx) r.push_back(rs->FieldValue(i));
          rows.push_back(std::move(r));
          rs->MoveNext();
        }
        SafeArray a = SafeArray::Matrix(static_cast<int32_t>(idx.size()), static_cast<int32_t>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r)
          for (size_t c = 0; c < idx.size(); ++c) a.At(static_cast<int32_t>(c), static_cast<int32_t>(r)) = rows[r][c];
        vResult = Variant(std::move(a));
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return vResult;
    } catch (...) {
      Fail("GetPriceDiscountBreakups", oRs, oCnn, oSql);
    }
  }

  Variant GetAllContractsPerBPAndCatgCode(int32_t i_lBPId, int32_t i_lCatgId, const std::string& i_sBuyerId) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      Variant vResult;
      if (!(i_lBPId > 0 && i_lCatgId > 0)) return vResult;
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add(" SELECT CONTRACTHEADERID,TITLE,EFFECTIVEDATE");
      oSql->Add(" , EXPIRYDATE FROM CONTRACTHEADER");
      oSql->Add(" WHERE BUSINESSPARTNERID = ");
      oSql->Add(f.Long(i_lBPId));
      oSql->Add(" AND CATEGORYID = ");
      oSql->Add(f.Long(i_lCatgId));
      oSql->Add(" AND HEADERSTATUS = ");
      oSql->Add("5");
      oSql->Add(" AND BUYERID = ");
      oSql->Add(f.Text(i_sBuyerId));
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::Keyset, false);
      auto rs = AsRecordset(oRs);
      if (!(rs->BOF() && rs->EOF_())) {
        const int32_t count = rs->RecordCount();
        SafeArray a = SafeArray::Matrix(count, 4);
        const int32_t idx[4] = {IndexOf(rs, "CONTRACTHEADERID"), IndexOf(rs, "TITLE"), IndexOf(rs, "EFFECTIVEDATE"),
                                IndexOf(rs, "EXPIRYDATE")};
        for (int32_t r = 0; r < count && !rs->EOF_(); ++r) {
          for (int32_t c = 0; c < 4; ++c) a.At(r, c) = rs->FieldValue(idx[c]);
          rs->MoveNext();
        }
        vResult = Variant(std::move(a));
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return vResult;
    } catch (...) {
      Fail("GetAllContractsPerBPAndCatgCode", oRs, oCnn, oSql);
    }
  }

  // ---- RFQ candidates --------------------------------------------------------------------------------------

  DictionaryPtr GetContractsForAutomaticRFQGeneration(const Variant& i_aCategories,
                                                      int32_t i_lMaximumInterval) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      // This query formats with an instance of its own.
      Lib::SqlFormatter f(Lib::GetComponent("VylLibrary.Utilities"));
      const std::string sToday = f.Date(com::Date::Today());
      const std::string sInterval = f.Long(i_lMaximumInterval);
      oSql = NewBuilder();
      oSql->Add("SELECT A.CONTRACTHEADERID,CATEGORYID,BUSINESSPARTNERID,CURRENCYCODE");
      oSql->Add(",A.SHIPTOADDR HDRADDR,PAYMENTTERMCODE,PAYMENTMETHODCODE,DELIVERYTERMCODE");
      oSql->Add(",DELIVERYMETHODCODE,PACKAGINGTERMCODE,WARRANTYTERMCODE,PENALTYTERMCODE");
      oSql->Add(",CONTRACTLINEID,PRODID,QUANTITY,UNIT,PRICE,B.SHIPTOADDR LINEADDR FROM");
      oSql->Add(" CONTRACTHEADER A JOIN CONTRACTLINE B ON (A.CONTRACTHEADERID =");
      oSql->Add(" B.CONTRACTHEADERID) WHERE CATEGORYID IN (");
      oSql->Add(LongList(f, i_aCategories));
      oSql->Add(") AND HEADERSTATUS = ");
      oSql->Add(f.Long(EContractHeaderStatus::Active));
      oSql->Add(" AND LINESTATUS = ");
      oSql->Add(f.Long(EContractLineStatus::Active));
      oSql->Add(" AND RFQGENERATED = 0 AND ((B.EXPIRYDATE - ");
      oSql->Add(sInterval);
      oSql->Add(") <= ");
      oSql->Add(sToday);
      oSql->Add(" OR (B.EXPIRYDATE IS NULL AND ((A.EXPIRYDATE - ");
      oSql->Add(sInterval);
      oSql->Add(") <= ");
      oSql->Add(sToday);
      oSql->Add("))) ORDER BY A.CONTRACTHEADERID");
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, true);
      auto rs = AsRecordset(oRs);
      auto oDic = com::Dictionary::New();
      if (!rs->EOF_()) {
        auto col = [&](const char* name) { return IndexOf(rs, name); };
        const int32_t iHdr = col("CONTRACTHEADERID"), iCatg = col("CATEGORYID"), iBp = col("BUSINESSPARTNERID"),
                      iCur = col("CURRENCYCODE"), iHdrAddr = col("HDRADDR"), iLine = col("CONTRACTLINEID"),
                      iProd = col("PRODID"), iQty = col("QUANTITY"), iUnit = col("UNIT"), iPrice = col("PRICE"),
                      iLineAddr = col("LINEADDR");
        const int32_t iTerms[7] = {col("PAYMENTTERMCODE"),    col("PAYMENTMETHODCODE"), col("DELIVERYTERMCODE"),
                                   col("DELIVERYMETHODCODE"), col("PACKAGINGTERMCODE"), col("WARRANTYTERMCODE"),
                                   col("PENALTYTERMCODE")};
        auto text = [&](int32_t i) { return rs->FieldValue(i).ToString(); };
        auto textOrEmpty = [&](int32_t i) {
          Variant v = rs->FieldValue(i);
          return v.IsNull() ? std::string() : v.ToString();
        };
        auto address = [&](int32_t i) {
          std::string s = textOrEmpty(i);
          return s.empty() ? std::string("0") : s;
        };
        const std::string sep = "|";
        std::string sKey, sLines;
        bool bHeld = false;
        int32_t lPrevious = 0;
        while (!rs->EOF_()) {
          const int32_t lHeader = rs->FieldValue(iHdr).ToLong();
          if (bHeld && lHeader != lPrevious) {
            oDic->Add(Variant(sKey), Variant(sLines));
            sKey.clear();
            sLines.clear();
            bHeld = false;
          }
          if (!bHeld) {
            sKey = text(iHdr) + sep + text(iCatg) + sep + text(iBp) + sep + text(iCur) + sep + address(iHdrAddr);
            for (int32_t t : iTerms) sKey += sep + textOrEmpty(t);
            bHeld = true;
          }
          std::string sRecord = textOrEmpty(iProd) + sep + text(iQty) + sep + text(iUnit) + sep + text(iPrice) + sep +
                                address(iLineAddr) + sep + text(iLine);
          if (!sLines.empty()) sLines += "#KRV#";
          sLines += sRecord;
          lPrevious = lHeader;
          rs->MoveNext();
        }
        if (bHeld) oDic->Add(Variant(sKey), Variant(sLines));
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("GetContractsForAutomaticRFQGeneration", oRs, oCnn, oSql);
    }
  }

  DictionaryPtr GetContractUserData(int32_t i_lHeaderID, int32_t i_lLineId, const Variant& i_sAttCode) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      oCnn = Lib::GetQuorConnection();
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add("SELECT * FROM CONTRACTUSERDATA WHERE CONTRACTHEADERID = ");
      oSql->Add(f.Long(i_lHeaderID));
      oSql->Add(" AND CONTRACTLINEID = ");
      oSql->Add(f.Long(i_lLineId));
      if (!i_sAttCode.IsMissing()) {
        oSql->Add(" AND ATTRIBUTECODE = ");
        oSql->Add(f.Text(i_sAttCode.ToString()));
      }
      auto oDic = com::Dictionary::New();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      auto rs = AsRecordset(oRs);
      const int32_t iCode = IndexOf(rs, "ATTRIBUTECODE"), iUnit = IndexOf(rs, "UNITCODE"),
                    iValue = IndexOf(rs, "VALUE"), iText = IndexOf(rs, "TEXTVALUE");
      while (!rs->EOF_()) {
        oDic->Add(rs->FieldValue(iCode),
                  Variant(SafeArray::Vector({NullAsText(rs->FieldValue(iUnit)), NullAsText(rs->FieldValue(iValue)),
                                             NullAsText(rs->FieldValue(iText))})));
        rs->MoveNext();
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("GetContractUserData", oRs, oCnn, oSql);
    }
  }

  // ---- contract search -------------------------------------------------------------------------------------

  std::string SearchContracts(const DictionaryPtr& i_oDicInputVal) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    try {
      const com::Dictionary& d = com::Deref(i_oDicInputVal);
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      auto has = [&](const char* key) { return d.Exists(Variant(key)); };
      auto value = [&](const char* key) { return ItemOf(i_oDicInputVal, key); };
      // A date criterion's value counts as empty when its text, trimmed, is empty; NULL counts as empty.
      auto dateText = [&](const char* key) {
        Variant v = value(key);
        return v.IsNull() ? std::string() : Trim(v.ToString());
      };
      oSql = NewBuilder();
      oSql->Add("SELECT A.BUSINESSPARTNERID, A.BUYERID, A.HEADERSTATUS, ");
      oSql->Add("A.AUTHORISEALLBUYERS, B.CONTRACTHEADERID, ");
      oSql->Add("B.CONTRACTLINEID, B.COMMCODE, B.PRODID, B.PRODPARTNO, ");
      oSql->Add("B.EFFECTIVEDATE, B.EXPIRYDATE, B.LINESTATUS ");
      oSql->Add("FROM CONTRACTHEADER A, CONTRACTLINE B ");
      oSql->Add("WHERE B.CONTRACTHEADERID = A.CONTRACTHEADERID ");
      bool bApplied = false;
      auto range = [&](const char* opening, const std::string& from, const std::string& to) {
        oSql->Add(opening);
        oSql->Add(from);
        oSql->Add(" AND ");
        oSql->Add(to);
        oSql->Add(")");
        bApplied = true;
      };
      auto textRange = [&](const char* fromKey, const char* toKey, bool bothKeys, const char* opening) {
        if (bothKeys && !(has(fromKey) && has(toKey))) return;
        std::string sTo = value(toKey).ToString();
        if (Trim(sTo).empty()) return;
        range(opening, f.Text(value(fromKey).ToString()), f.Text(sTo));
      };
      auto longRange = [&](const char* fromKey, const char* toKey, bool bothKeys, const char* opening,
                           bool (*applies)(int32_t)) {
        if (bothKeys && !(has(fromKey) && has(toKey))) return;
        Variant vTo = value(toKey);
        if (vTo.IsNull()) return;
        const int32_t lTo = vTo.ToLong();
        if (!applies(lTo)) return;
        range(opening, f.Long(value(fromKey).ToLong()), f.Long(lTo));
      };
      auto notZero = [](int32_t v) { return v != 0; };
      auto positive = [](int32_t v) { return v > 0; };

      textRange("FROMCONTOFF", "TOCONTOFF", false, "AND (A.CONTRACTOFFICE BETWEEN ");
      textRange("FROMADMINOFF", "TOADMINOFF", true, "AND (B.ADMINOFFICE BETWEEN ");
      textRange("FROMBUYER", "TOBUYER", false, "AND (A.BUYERID BETWEEN ");
      longRange("FROMBPID", "TOBPID", false, "AND (A.BUSINESSPARTNERID BETWEEN ", notZero);
      textRange("FROMCOMMCODE", "TOCOMMCODE", true, "AND (B.COMMCODE BETWEEN ");
      longRange("FROMCATGID", "TOCATGID", true, "AND (A.CATEGORYID BETWEEN ", notZero);
      longRange("FROMPRODID", "TOPRODID", false, "AND (B.PRODID BETWEEN ", positive);
      if (!dateText("FROMEFFDT").empty() && !dateText("TOEFFDT").empty())
        range("AND (B.EFFECTIVEDATE BETWEEN ", f.Date(value("FROMEFFDT").ToDate()), f.Date(value("TOEFFDT").ToDate()));
      if (!dateText("FROMEXPDT").empty()) {
        if (dateText("TOEXPDT").empty()) {
          oSql->Add(" AND ((B.EXPIRYDATE > ");
          oSql->Add(f.Date(value("FROMEXPDT").ToDate()));
          oSql->Add(") OR (B.EXPIRYDATE IS NULL))");
          bApplied = true;
        } else {
          range("AND (B.EXPIRYDATE BETWEEN ", f.Date(value("FROMEXPDT").ToDate()), f.Date(value("TOEXPDT").ToDate()));
        }
      }
      longRange("FROMSTATUS", "TOSTATUS", false, "AND (B.LINESTATUS BETWEEN ", notZero);

      if (bApplied) {
        oSql->Add(" AND (A.BUYERID = ");
        oSql->Add(f.Text(value("CURRENTUSER").ToString()));
        oSql->Add(" OR (A.AUTHORISEALLBUYERS = 1 AND ");
        oSql->Add(" A.HEADERSTATUS = ");
        oSql->Add("25");
        oSql->Add("))");
        oSql->Add(" ORDER BY A.BUSINESSPARTNERID,A.BUYERID,A.HEADERSTATUS, ");
        oSql->Add("B.CONTRACTHEADERID,B.CONTRACTLINEID, B.COMMCODE, B.PRODID, ");
        oSql->Add("B.EFFECTIVEDATE, B.EXPIRYDATE, B.LINESTATUS ");
      } else {
        oSql->Add(" AND 0=1");
      }
      std::string sText = oSql->Value();
      oSql.reset();
      return sText;
    } catch (...) {
      oSql.reset();
      Lib::HandleError("ZeqoContract.Contract.SearchContracts");
      throw;
    }
  }

  // ---- export and activity queries -------------------------------------------------------------------------

  DictionaryPtr GetValidContractLinesForExport(int32_t i_lContractId, const Variant& i_aFields) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      NameList n = ReadNames(i_aFields);
      CheckColumns("CONTRACTLINE", n);
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add(" SELECT CONTRACTLINEID, ");
      oSql->Add(n.Join(" , "));
      oSql->Add(" FROM CONTRACTLINE WHERE CONTRACTHEADERID = ");
      oSql->Add(f.Long(i_lContractId));
      oSql->Add(" AND LINESTATUS <> ");
      oSql->Add("30");
      auto oDic = com::Dictionary::New();
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      AddRowsByKey(AsRecordset(oRs), n, "CONTRACTLINEID", *oDic);
      if (oDic->Count() == 0) Lib::RaiseProductError(EProductError::NoLinesToExport);
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("GetValidContractLinesForExport", oRs, oCnn, oSql);
    }
  }

  DictionaryPtr GetExportContractDetails(int32_t i_lContractId, int32_t i_nResultType, const Variant& i_aFields,
                                         const Variant& i_lContractLineId, const Variant& i_sPlant) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      const int32_t lLine = i_lContractLineId.IsMissing() ? 0 : i_lContractLineId.ToLong();
      const std::string sPlant = i_sPlant.IsMissing() ? std::string() : i_sPlant.ToString();
      NameList n = ReadNames(i_aFields);
      CheckColumns("CONTRACTRESULT", n);
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add(" SELECT CONTRACTLINEID, ");
      oSql->Add(n.Join(" , "));
      oSql->Add(" FROM CONTRACTRESULT WHERE CONTRACTHEADERID = ");
      oSql->Add(f.Long(i_lContractId));
      if (lLine != 0) {
        oSql->Add(" AND CONTRACTLINEID = ");
        oSql->Add(f.Long(lLine));
      }
      if (!sPlant.empty()) {
        oSql->Add(" AND PLANTCODE = ");
        oSql->Add(f.String(sPlant));
      }
      oSql->Add(" AND RESULTTYPE = ");
      oSql->Add(f.Long(i_nResultType));
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      auto rs = AsRecordset(oRs);
      auto oDic = com::Dictionary::New();
      std::vector<int32_t> idx;
      for (const auto& name : n.names) idx.push_back(rs->FieldIndex(Variant(name)));
      const int32_t iLine = IndexOf(rs, "CONTRACTLINEID");
      // Each line's rows, wherever they stand in the result, in the order in which they arrive.
      std::vector<std::pair<int32_t, std::vector<std::vector<Variant>>>> lines;
      std::unordered_map<int32_t, size_t> where;
      while (!rs->EOF_()) {
        const int32_t lKey = rs->FieldValue(iLine).ToLong();
        auto it = where.find(lKey);
        if (it == where.end()) {
          it = where.emplace(lKey, lines.size()).first;
          lines.emplace_back(lKey, std::vector<std::vector<Variant>>{});
        }
        std::vector<Variant> r;
        for (int32_t i : idx) r.push_back(NullAsText(rs->FieldValue(i)));
        lines[it->second].second.push_back(std::move(r));
        rs->MoveNext();
      }
      for (auto& [lKey, rows] : lines) {
        SafeArray a(std::vector<SafeArray::Bound>{{0, n.ubound + 1}, {0, static_cast<int32_t>(rows.size())}});
        for (size_t r = 0; r < rows.size(); ++r)
          for (size_t k = 0; k < idx.size(); ++k)
            a.At(n.lbound + static_cast<int32_t>(k), static_cast<int32_t>(r)) = std::move(rows[r][k]);
        oDic->Add(Variant(lKey), Variant(std::move(a)));
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("GetExportContractDetails", oRs, oCnn, oSql);
    }
  }

  DictionaryPtr GetAllContractPlantsDetails(int32_t i_lContractId, const Variant& i_aFields,
                                            int32_t i_lResultType) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      NameList n = ReadNames(i_aFields);
      CheckColumns("CONTRACTRESULT", n);
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add(" SELECT CONTRACTLINEID FROM CONTRACTRESULT WHERE CONTRACTHEADERID = ");
      oSql->Add(f.Long(i_lContractId));
      oSql->Add(" AND RESULTTYPE = ");
      oSql->Add(f.Long(i_lResultType));
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false, 1);
      int32_t lLine = 0;
      {
        auto rs = AsRecordset(oRs);
        if (!rs->EOF_()) lLine = rs->FieldValue(IndexOf(rs, "CONTRACTLINEID")).ToLong();
      }
      Lib::CloseRecordset(oRs);
      oSql->Reset();
      oSql->Add(" SELECT PLANTCODE, ");
      oSql->Add(n.Join(" , "));
      oSql->Add(" FROM CONTRACTRESULT WHERE CONTRACTHEADERID = ");
      oSql->Add(f.Long(i_lContractId));
      oSql->Add(" AND CONTRACTLINEID = ");
      oSql->Add(f.Long(lLine));
      oSql->Add(" AND RESULTTYPE = ");
      oSql->Add(f.Long(i_lResultType));
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      auto oDic = com::Dictionary::New();
      AddRowsByKey(AsRecordset(oRs), n, "PLANTCODE", *oDic);
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("GetAllContractPlantsDetails", oRs, oCnn, oSql);
    }
  }

  DictionaryPtr GetSumOfActivityDetailsbyPlant(int32_t i_lContractId, int32_t i_lResultType) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      DictionaryPtr oPlants =
          GetAllContractPlantsDetails(i_lContractId, Variant(SafeArray::Vector({Variant("PLANTCODE")})), i_lResultType);
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add(" SELECT SUM(CALLEDAMOUNT)CALLAMOUNT, SUM(INVOICEDAMOUNT)INVOICEAMOUNT ");
      oSql->Add(" FROM CONTRACTRESULT WHERE CONTRACTHEADERID = ");
      oSql->Add(f.Long(i_lContractId));
      oSql->Add(" AND RESULTTYPE = ");
      oSql->Add(f.Long(EContractResultType::ERP));
      const std::string sBase = oSql->Value();
      oCnn = Lib::GetQuorConnection();
      auto oDic = com::Dictionary::New();
      for (const auto& e : com::Deref(oPlants).Entries()) {
        Lib::CloseRecordset(oRs);
        oRs = OpenRecordset(sBase + " AND PLANTCODE = " + f.String(e.key.ToString()), oCnn, Cursor::ForwardOnly, false);
        auto rs = AsRecordset(oRs);
        if (!rs->EOF_())
          oDic->Add(e.key, Variant(SafeArray::Vector({rs->FieldValue(IndexOf(rs, "CALLAMOUNT")),
                                                      rs->FieldValue(IndexOf(rs, "INVOICEAMOUNT"))})));
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("GetSumOfActivityDetailsByPlant", oRs, oCnn, oSql);
    }
  }

  DictionaryPtr getMultipleContractHeaderFields(const Variant& i_aContractHeaderIds,
                                                const Variant& i_aFieldNames) override {
    ZEQO_CALL_SCOPE;
    ObjectPtr oCnn, oRs;
    Builder none;
    try {
      NameList n = ReadNames(i_aFieldNames);
      CheckColumns("CONTRACTHEADER", n);
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      const std::string sSql = "SELECT CONTRACTHEADERID," + n.Join(",") + " FROM CONTRACTHEADER WHERE" +
                               " CONTRACTHEADERID IN (" + LongList(f, i_aContractHeaderIds) + ")";
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(sSql, oCnn, Cursor::ForwardOnly, true);
      auto rs = AsRecordset(oRs);
      auto oDic = com::Dictionary::New();
      if (rs->RecordCount() > 0) AddRowsByKey(rs, n, "CONTRACTHEADERID", *oDic);
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("getMultipleContractHeaderFields", oRs, oCnn, none);
    }
  }

  // ---- effective price -------------------------------------------------------------------------------------

  DictionaryPtr GetEffectivePrice(int32_t i_lBPId, int32_t i_lProductId, const std::string& i_sCommCode,
                                  const std::string& i_sAdminOffice, com::Date i_dDate, const std::string& i_sUnit,
                                  double i_fQuantity, Variant& i_lContractHeaderId,
                                  Variant& i_lContractLineId) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs, oLine;
    try {
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add("SELECT TOP 1 CONTRACTLINE.CONTRACTHEADERID,CONTRACTLINEID,PRICE,DISCAMOUNT,");
      oSql->Add(kEffectivePriceColumns);
      oSql->Add(kLineJoinHeader);
      oSql->Add(" WHERE BUSINESSPARTNERID = ");
      oSql->Add(f.Long(i_lBPId));
      if (!i_lContractHeaderId.IsMissing() && !i_lContractLineId.IsMissing()) {
        oSql->Add(" AND CONTRACTHEADER.CONTRACTHEADERID = ");
        oSql->Add(f.Long(i_lContractHeaderId.ToLong()));
        oSql->Add(" AND CONTRACTLINE.CONTRACTLINEID = ");
        oSql->Add(f.Long(i_lContractLineId.ToLong()));
        oSql->Add(" AND LINESTATUS = ");
        oSql->Add(f.Long(EContractLineStatus::Active));
      } else {
        const std::string sOffice = f.String(i_sAdminOffice);
        const std::string sDate = f.Date(i_dDate);
        oSql->Add(" AND LINESTATUS = ");
        oSql->Add(f.Long(EContractLineStatus::Active));
        oSql->Add(" AND UNIT = ");
        oSql->Add(f.String(i_sUnit));
        oSql->Add(" AND CONTRACTLINE.EFFECTIVEDATE <= ");
        oSql->Add(sDate);
        oSql->Add(" AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= ");
        oSql->Add(sDate);
        oSql->Add(") AND ((PRODID = ");
        oSql->Add(f.Long(i_lProductId));
        oSql->Add(" AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
        oSql->Add(sOffice);
        oSql->Add(")) OR (COMMCODE = ");
        oSql->Add(f.String(i_sCommCode));
        oSql->Add(" AND PRODID IS NULL AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
        oSql->Add(sOffice);
        oSql->Add("))) ORDER BY PRODID DESC, COMMCODE DESC, ADMINOFFICE DESC");
      }
      const std::string sSql = oSql->Value();
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(sSql, oCnn, Cursor::ForwardOnly, false);
      oSql.reset();
      auto rs = AsRecordset(oRs);
      DictionaryPtr oDic;
      if (!rs->EOF_()) {
        auto v = [&](const char* name) { return rs->FieldValue(IndexOf(rs, name)); };
        PricingRow row{v("CONTRACTHEADERID"), v("CONTRACTLINEID"),      v("PRICE"),
                       v("DISCPERC"),         v("DISCAMOUNT"),          v("INCLPRICEBKP"),
                       v("INCLDISCBKP"),      v("BREAKUPTYPE"),         v("CALLEDQUANTITY"),
                       v("INVOICEDQUANTITY"), v("PRICEDISCELIGIBILITY")};
        PricedLine priced = PriceLine(row, i_fQuantity, oLine);
        oDic = com::Dictionary::New();
        oDic->Add(Variant("PRICE"), priced.price);
        oDic->Add(Variant("DISCOUNTPERCENTAGE"), priced.discPerc);
        oDic->Add(Variant("DISCOUNTAMOUNT"), priced.discAmount);
        oDic->Add(Variant("CONTRACTHEADERID"), row.headerId);
        oDic->Add(Variant("CONTRACTLINEID"), row.lineId);
        for (const char* key : {"CURRENCYCODE", "PAYMENTTERMCODE", "PAYMENTMETHODCODE", "DELIVERYTERMCODE",
                                "DELIVERYMETHODCODE", "PACKAGINGTERMCODE", "WARRANTYTERMCODE", "PENALTYTERMCODE",
                                "FREIGHTCHG", "LEADTIME", "TAXPERCENT", "LOTSIZE"})
          oDic->Add(Variant(key), v(key));
      }
      oLine.reset();
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      oLine.reset();
      Fail("GetEffectivePrice", oRs, oCnn, oSql);
    }
  }

  DictionaryPtr GetContractHdrLineAttachments(int32_t, int32_t) override {
    ZEQO_CALL_SCOPE;
    Lib::NotImplemented("ZeqoContract.Contract", "GetContractHdrLineAttachments");
  }

  // ---- range and schedule checks ---------------------------------------------------------------------------

  bool IsQtyAmountWithinRange(int32_t i_lContractHeaderId, int32_t i_lContractLineId, double i_fQtytoAdd,
                              double i_fAmnttoAdd, const std::string& i_sCurrency) override {
    ZEQO_CALL_SCOPE;
    ObjectPtr oCurrency;
    try {
      bool bResult = true;
      auto names = [](std::initializer_list<Variant> items) { return Variant(SafeArray::Vector(items)); };
      DictionaryPtr oHeader = GetContractHeaderDetails(
          i_lContractHeaderId, names({Variant("VALUECONTROL"), Variant("CALLEDAMOUNT"), Variant("INVOICEDAMOUNT"),
                                      Variant("CURRENCYCODE"), Variant("MAXAMOUNT"), Variant("MINAMOUNT")}));
      DictionaryPtr oLineValues =
          GetContractLineDetails(i_lContractHeaderId, i_lContractLineId,
                                 names({Variant("VALUECONTROL"), Variant("CALLEDQUANTITY"), Variant("CALLEDAMOUNT"),
                                        Variant("INVOICEDQUANTITY"), Variant("INVOICEDAMOUNT"), Variant("MAXQUANTITY"),
                                        Variant("MINQUANTITY"), Variant("MAXAMOUNT"), Variant("MINAMOUNT")}));
      double dAmount = i_fAmnttoAdd;
      const std::string sContractCurrency = ItemOf(oHeader, "CURRENCYCODE").ToString();
      if (!SameTextIgnoringCase(sContractCurrency, i_sCurrency)) {
        oCurrency = Lib::GetComponent("VylCommon.Currency");
        std::vector<Variant> args{Variant(i_sCurrency), Variant(sContractCurrency),
                                  Variant(com::Currency::FromDouble(i_fAmnttoAdd)), Variant(com::Date::Today())};
        dAmount = oCurrency->Invoke("ConvertAmount", com::DispKind::Method, args).ToCurrency().ToDouble();
        oCurrency.reset();
      }
      // A total is outside a limit only when strictly below the minimum or above the maximum.
      auto outside = [](double total, const Variant& minimum, const Variant& maximum) {
        return total < minimum.ToDouble() || total > maximum.ToDouble();
      };
      auto amount = [](const Variant& v) {
        std::string s = Trim(v.ToString());
        return s.empty() ? 0.0 : v.ToDouble();
      };
      if (ItemOf(oLineValues, "VALUECONTROL").ToBool()) {
        const double dQty = amount(ItemOf(oLineValues, "CALLEDQUANTITY")) +
                            amount(ItemOf(oLineValues, "INVOICEDQUANTITY")) + i_fQtytoAdd;
        if (outside(dQty, ItemOf(oLineValues, "MINQUANTITY"), ItemOf(oLineValues, "MAXQUANTITY"))) bResult = false;
        const double dAmt =
            amount(ItemOf(oLineValues, "CALLEDAMOUNT")) + amount(ItemOf(oLineValues, "INVOICEDAMOUNT")) + dAmount;
        if (outside(dAmt, ItemOf(oLineValues, "MINAMOUNT"), ItemOf(oLineValues, "MAXAMOUNT"))) bResult = false;
      }
      if (ItemOf(oHeader, "VALUECONTROL").ToBool()) {
        const double dAmt =
            dAmount + amount(ItemOf(oHeader, "CALLEDAMOUNT")) + amount(ItemOf(oHeader, "INVOICEDAMOUNT"));
        if (outside(dAmt, ItemOf(oHeader, "MINAMOUNT"), ItemOf(oHeader, "MAXAMOUNT"))) bResult = false;
      }
      return bResult;
    } catch (...) {
      oCurrency.reset();
      Lib::HandleError("ZeqoContract.Contract.IsQtyAmountWithinRange");
      throw;
    }
  }

  DictionaryPtr GetEffectivePriceforPdts(const std::string& i_sAdminOffice, com::Date i_dDate, double i_fQuantity,
                                         const DictionaryPtr& i_oDicPdtdetails) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs, oLine;
    try {
      oCnn = Lib::GetQuorConnection();
      oSql = NewBuilder();
      oLine = Lib::GetComponent("ZeqoContractMTS.ContractLine");
      auto oDic = com::Dictionary::New();
      SafeArray aEntry = SafeArray::Vector(0, 7);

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
      auto conn = std::dynamic_pointer_cast<ado::Connection>(oCnn);
      const size_t perStatement =
          conn && conn->Provider() == "SQLite" ? kSqliteProductGroupsPerStatement : products.size();
      for (size_t first = 0; first < products.size(); first += perStatement) {
        const size_t last = std::min(products.size(), first + perStatement);
        // Partner and unit of the candidate lines are read too: a line prices only its own partner's product
        // in its own unit.
        oSql->Add("SELECT CONTRACTLINE.CONTRACTHEADERID,CONTRACTLINEID,PRICE,DISCAMOUNT,DISCPERC,INCLPRICEBKP,");
        oSql->Add("INCLDISCBKP,BREAKUPTYPE,CURRENCYCODE,FREIGHTCHG,LEADTIME,TAXPERCENT,LOTSIZE,CALLEDQUANTITY,");
        oSql->Add("INVOICEDQUANTITY,PRICEDISCELIGIBILITY,PRODID,COMMCODE,ADMINOFFICE,BUSINESSPARTNERID,UNIT");
        oSql->Add(kLineJoinHeader);
        oSql->Add(" WHERE LINESTATUS = ");
        oSql->Add(f.Long(EContractLineStatus::Active));
        oSql->Add(" AND CONTRACTLINE.EFFECTIVEDATE <= ");
        oSql->Add(sDate);
        oSql->Add(" AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= ");
        oSql->Add(sDate);
        oSql->Add(") AND (");
        for (size_t i = first; i < last; ++i) {
          const ProductRequest& p = products[i];
          if (i > first) oSql->Add(" OR ");
          oSql->Add("(UNIT = ");
          oSql->Add(f.String(p.unit));
          oSql->Add(" AND BUSINESSPARTNERID = ");
          oSql->Add(f.Long(p.partnerId));
          oSql->Add(" AND ((PRODID = ");
          oSql->Add(f.Long(p.productId));
          oSql->Add(" AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
          oSql->Add(sOffice);
          oSql->Add(")) OR (COMMCODE = ");
          oSql->Add(f.String(p.commCode));
          oSql->Add(" AND PRODID IS NULL AND (ADMINOFFICE IS NULL OR ADMINOFFICE = ");
          oSql->Add(sOffice);
          oSql->Add("))))");
        }
        oSql->Add(") ORDER BY CONTRACTLINE.CONTRACTHEADERID, PRODID DESC, COMMCODE DESC, ADMINOFFICE DESC");
        Lib::CloseRecordset(oRs);
        oRs = OpenDetached(oSql->Value(), oCnn, Cursor::Static);
        oSql->Reset();
        CandidateRows rows(AsRecordset(oRs));
        for (size_t i = first; i < last; ++i) {
          const int32_t r = rows.Choose(products[i], i_sAdminOffice);
          if (r < 0) continue;
          auto v = [&](const char* name) { return rows.At(rows.Column(name), r); };
          PricingRow row{v("CONTRACTHEADERID"), v("CONTRACTLINEID"),      v("PRICE"),
                         v("DISCPERC"),         v("DISCAMOUNT"),          v("INCLPRICEBKP"),
                         v("INCLDISCBKP"),      v("BREAKUPTYPE"),         v("CALLEDQUANTITY"),
                         v("INVOICEDQUANTITY"), v("PRICEDISCELIGIBILITY")};
          PricedLine priced = PriceLine(row, i_fQuantity, oLine);
          aEntry.At(0) = row.headerId;
          aEntry.At(1) = row.lineId;
          aEntry.At(2) = priced.price;
          aEntry.At(3) = priced.discPerc;
          aEntry.At(4) = priced.discAmount;
          aEntry.At(5) = v("CURRENCYCODE");
          aEntry.At(6) = v("TAXPERCENT");
          aEntry.At(7) = v("FREIGHTCHG");
          oDic->Add(products[i].key, Variant(aEntry));
        }
      }
      oLine.reset();
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      oSql.reset();
      return oDic;
    } catch (...) {
      oLine.reset();
      Fail("GetEffectivePriceforPdts", oRs, oCnn, oSql);
    }
  }

  // ---- plant lists -----------------------------------------------------------------------------------------

  DictionaryPtr GetActiveContractsWithPlants() override {
    ZEQO_CALL_SCOPE;
    Builder none;
    ObjectPtr oCnn, oRs;
    try {
      const std::string sSql =
          std::string("SELECT HEADER.CONTRACTHEADERID, HEADER.BUYERID, RESULT.PLANTCODE, RESULT.RESULTDOCNO ") +
          "FROM CONTRACTHEADER AS HEADER " + "INNER JOIN CONTRACTRESULT AS RESULT " +
          "ON HEADER.CONTRACTHEADERID = RESULT.CONTRACTHEADERID " + "WHERE HEADER.HEADERSTATUS=25 " +
          "AND RESULT.RESULTTYPE=" + std::to_string(EContractResultType::ERP) + " " + "ORDER BY RESULT.PLANTCODE ASC";
      oCnn = Lib::GetQuorConnection();
      oRs = OpenDetached(sSql, oCnn, Cursor::ForwardOnly);
      Lib::CloseConnection(oCnn);
      auto rs = AsRecordset(oRs);
      DictionaryPtr oDic;
      if (!rs->EOF_()) {
        oDic = com::Dictionary::New();
        const int32_t iHeader = IndexOf(rs, "CONTRACTHEADERID"), iBuyer = IndexOf(rs, "BUYERID"),
                      iPlant = IndexOf(rs, "PLANTCODE"), iDoc = IndexOf(rs, "RESULTDOCNO");
        std::vector<std::vector<Variant>> group;
        std::string sPlant;
        auto addGroup = [&] {
          SafeArray a = SafeArray::Matrix(3, static_cast<int32_t>(group.size()));
          for (size_t r = 0; r < group.size(); ++r)
            for (int32_t c = 0; c < 3; ++c)
              a.At(c, static_cast<int32_t>(r)) = std::move(group[r][static_cast<size_t>(c)]);
          oDic->Add(Variant(sPlant), Variant(std::move(a)));
          group.clear();
        };
        while (!rs->EOF_()) {
          const std::string sRowPlant = rs->FieldValue(iPlant).ToString();
          if (!group.empty() && !SameTextIgnoringCase(sRowPlant, sPlant)) addGroup();
          group.push_back(
              {rs->FieldValue(iHeader), Variant(EmployeeNumber(rs->FieldValue(iBuyer))), rs->FieldValue(iDoc)});
          sPlant = sRowPlant;
          rs->MoveNext();
        }
        addGroup();
      }
      Lib::CloseRecordset(oRs);
      return oDic;
    } catch (...) {
      Fail("GetActiveContractsWithPlants", oRs, oCnn, none);
    }
  }

  DictionaryPtr GetContractDeliverySchedule(int32_t i_lContractHeaderId, const Variant& i_lContractLineId) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      const int32_t lLine = i_lContractLineId.IsMissing() ? 0 : i_lContractLineId.ToLong();
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add("SELECT CONTRACTLINEID, DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE");
      oSql->Add(" WHERE CONTRACTHEADERID=");
      oSql->Add(f.Long(i_lContractHeaderId));
      if (lLine != 0) {
        oSql->Add(" AND CONTRACTLINEID=");
        oSql->Add(f.Long(lLine));
      }
      oSql->Add(" ORDER BY CONTRACTLINEID ASC");
      oCnn = Lib::GetQuorConnection();
      oRs = OpenDetached(oSql->Value(), oCnn, Cursor::ForwardOnly);
      auto rs = AsRecordset(oRs);
      DictionaryPtr oDic;
      if (!rs->EOF_()) {
        oDic = com::Dictionary::New();
        const int32_t iLine = IndexOf(rs, "CONTRACTLINEID"), iDate = IndexOf(rs, "DELIVERYDATE"),
                      iQty = IndexOf(rs, "QUANTITY");
        std::vector<std::pair<Variant, Variant>> rows;
        int32_t lCurrent = 0;
        auto addLine = [&] {
          SafeArray a = SafeArray::Matrix(2, static_cast<int32_t>(rows.size()));
          for (size_t r = 0; r < rows.size(); ++r) {
            a.At(0, static_cast<int32_t>(r)) = std::move(rows[r].first);
            a.At(1, static_cast<int32_t>(r)) = std::move(rows[r].second);
          }
          oDic->Add(Variant(lCurrent), Variant(std::move(a)));
          rows.clear();
        };
        while (!rs->EOF_()) {
          const int32_t lRowLine = rs->FieldValue(iLine).ToLong();
          if (!rows.empty() && lRowLine != lCurrent) addLine();
          lCurrent = lRowLine;
          rows.emplace_back(rs->FieldValue(iDate), rs->FieldValue(iQty));
          rs->MoveNext();
        }
        addLine();
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail("GetContractDeliverySchedule", oRs, oCnn, oSql);
    }
  }

  bool IsDelSchedulesWithinLineDelDates(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                        com::Date i_dDeliveryBeginDate, const Variant& i_dDeliveryEndDate) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add("SELECT DELIVERYDATE FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID=");
      oSql->Add(f.Long(i_lContractHeaderId));
      oSql->Add(" AND CONTRACTLINEID=");
      oSql->Add(f.Long(i_lContractLineId));
      if (i_dDeliveryEndDate.IsMissing()) {
        oSql->Add(" AND DELIVERYDATE < ");
        oSql->Add(f.Date(i_dDeliveryBeginDate));
      } else {
        oSql->Add(" AND (DELIVERYDATE < ");
        oSql->Add(f.Date(i_dDeliveryBeginDate));
        oSql->Add(" OR DELIVERYDATE > ");
        oSql->Add(f.Date(i_dDeliveryEndDate.ToDate()));
        oSql->Add(")");
      }
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      const bool bWithin = AsRecordset(oRs)->EOF_();
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return bWithin;
    } catch (...) {
      Fail("IsDelSchedulesWithinLineDelDates", oRs, oCnn, oSql);
    }
  }

  bool IsDelScheduleQtywithinLimits(int32_t i_lContractHeaderId, int32_t i_lContractLineId) override {
    ZEQO_CALL_SCOPE;
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add("SELECT SUM(QUANTITY) AS TOTALQUANTITY FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID=");
      oSql->Add(f.Long(i_lContractHeaderId));
      oSql->Add(" AND CONTRACTLINEID=");
      oSql->Add(f.Long(i_lContractLineId));
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      auto rs = AsRecordset(oRs);
      bool bWithin = true;
      if (!rs->EOF_()) {
        const Variant vTotal = rs->FieldValue(IndexOf(rs, "TOTALQUANTITY"));
        DictionaryPtr oLineValues = GetContractLineDetails(i_lContractHeaderId, i_lContractLineId,
                                                           Variant(SafeArray::Vector({Variant("QUANTITY")})));
        // A NULL sum (no schedules) compares as nothing; an empty QUANTITY ranks above any number.
        auto c = com::Compare(vTotal, ItemOf(oLineValues, "QUANTITY"));
        if (c && *c > 0) bWithin = false;
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return bWithin;
    } catch (...) {
      Fail("IsDelScheduleQtywithinLimits", oRs, oCnn, oSql);
    }
  }

  const char* ClassName() const override { return "ZeqoContract.Contract"; }
  ZEQO_DISPATCH_TABLE(Contract, ZEQO_CONTRACT_MEMBERS)

 private:
  // The error path of a reader: close what it opened, release the builder, then the shared handler.
  [[noreturn]] static void Fail(const char* method, ObjectPtr& oRs, ObjectPtr& oCnn, Builder& oSql) {
    Lib::CloseRecordset(oRs);
    Lib::CloseConnection(oCnn);
    oSql.reset();
    Lib::HandleError(std::string("ZeqoContract.Contract.") + method);
    throw;
  }

  // One row of a header or line: every column of the query, or the named ones under the caller's names.
  template <class Where>
  DictionaryPtr ReadOneRecord(const char* method, const char* table, const Variant& i_aFieldNames, Where where) {
    Builder oSql;
    ObjectPtr oCnn, oRs;
    try {
      auto oDic = com::Dictionary::New();
      const bool bNamed = !i_aFieldNames.IsMissing();
      NameList n;
      if (bNamed) {
        n = ReadNames(i_aFieldNames);
        CheckColumns(table, n);
      }
      const Lib::SqlFormatter& f = Lib::ThreadFormatter();
      oSql = NewBuilder();
      oSql->Add(bNamed ? "SELECT " + n.Join(",") : std::string("SELECT *"));
      oSql->Add(where(f));
      oCnn = Lib::GetQuorConnection();
      oRs = OpenRecordset(oSql->Value(), oCnn, Cursor::ForwardOnly, false);
      auto rs = AsRecordset(oRs);
      if (!rs->EOF_()) {
        for (int32_t i = 0; i < rs->FieldCount(); ++i) {
          Variant key(bNamed && static_cast<size_t>(i) < n.names.size() ? n.names[static_cast<size_t>(i)]
                                                                        : rs->FieldAt(i).name);
          oDic->Add(key, NullAsText(rs->FieldValue(i)));
        }
      }
      Lib::CloseRecordset(oRs);
      Lib::CloseConnection(oCnn);
      return oDic;
    } catch (...) {
      Fail(method, oRs, oCnn, oSql);
    }
  }

  // The buyer's employee number: a number when the directory gives numeric text, else 0. A buyer that the
  // directory cannot bind (or a header without buyer) counts as 0, so one departed buyer does not stop the list.
  static int32_t EmployeeNumber(const Variant& buyer) {
    if (buyer.IsNull()) return 0;
    ObjectPtr oUser = Lib::GetUserObject(buyer.ToString());
    if (!oUser) return 0;
    Variant v(com::GetProperty(oUser, "EmployeeNumber").ToString());
    return v.LooksNumeric() && !Trim(v.Str()).empty() ? v.ToLong() : 0;
  }
};

}  // namespace

com::ObjectPtr NewContract() { return std::make_shared<Contract>(); }

}  // namespace ZeqoContract
