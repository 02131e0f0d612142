// "ZeqoContractMTS.ContractLine": line maintenance and copy (CreateContractLine, UpdateContractLine,
// GetMaxLineIdInHeader, CopyContractLine and its three child-table copies).
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Values.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ZeqoUtility/String.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

// The five values a line amount is computed from, in CalculateAmount's order, and their positions.
constexpr std::array<const char*, 5> kPricing = {"QUANTITY", "PRICE", "DISCPERC", "DISCAMOUNT", "LANDEDCOST"};
enum PricingValue : size_t { kQuantity, kPrice, kDiscPerc, kDiscAmount, kLandedCost };
// The positions of a break-up lookup's result: a price tier's price, a discount tier's two values.
enum TierValue : int32_t { kTierPrice = 0, kTierDiscPerc = 0, kTierDiscAmount = 1 };

// The pricing values one line is written with; a value not set is the line's own.
using LinePricing = std::array<std::optional<Variant>, 5>;

bool ExistsHeader(int32_t hdr) {
  return Lib::CheckIfExistsInTable("CONTRACTHEADER", com::ArrayOf({"CONTRACTHEADERID"}), com::ArrayOf({Variant(hdr)}),
                                   com::ArrayOf({Variant(false)}));
}

void CheckKeys(const com::Dictionary& rec) { Lib::CheckColumnNames("CONTRACTLINE", rec); }

double Amount(const std::array<Variant, 5>& v) {
  return ContractUtility::CalculateAmount(v[kQuantity].ToDouble(), v[kPrice].ToDouble(), v[kDiscPerc].ToDouble(),
                                          v[kDiscAmount].ToDouble(), v[kLandedCost].ToDouble());
}

// The same for one of many lines: the amount's basis is asked once per call, for the first line priced.
double Amount(const std::array<Variant, 5>& v, std::optional<bool>& landed) {
  double d[5];
  for (size_t i = 0; i < v.size(); ++i) d[i] = v[i].ToDouble();
  if (!landed) landed = ContractUtility::AmountBasis();
  return ContractUtility::CalculateAmount(d[kQuantity], d[kPrice], d[kDiscPerc], d[kDiscAmount], d[kLandedCost],
                                          *landed);
}

// The masters the record names must exist.
void CheckReferences(const com::Dictionary& rec) {
  com::ObjectPtr oChecker = Lib::GetComponent("Vylenor.ReferentialChecker");
  struct Check {
    const char* key;
    const char* progId;
    const char* keyName;
    int kind;  // 0 unchanged, 1 text, 2 address
    int32_t error;
  };
  static const Check kChecks[] = {
      {"PRODID", "Draxil.Product", "PRODUCTID", 0, EProductError::ProductNotFound},
      {"ADMINOFFICE", "VylCommon.User", "OFFICEDESCRIPTION", 1, EProductError::AdminOfficeNotFound},
      {"SHIPTOADDR", "VylCommon.BusinessPartner", "ADDRESSID", 2, EProductError::ShipToAddressNotFound},
      {"SHIPFMADDR", "VylCommon.BusinessPartner", "ADDRESSID", 2, EProductError::ShipFromAddressNotFound},
  };
  for (const Check& c : kChecks) {
    const Variant* v = rec.Find(Variant(c.key));
    if (!v) continue;
    Variant value;
    if (c.kind == 2) {
      if (v->IsNull() || v->IsEmpty()) continue;
      const int32_t l = v->ToLong();  // an empty text fails here with the conversion error
      if (l == 0) continue;
      value = Variant(l);
    } else {
      if (Lib::IsNullOrBlank(*v)) continue;
      value = c.kind == 1 ? Variant(v->ToString()) : *v;
    }
    if (!com::CallMethod(
             oChecker, "CheckReferenceExists",
             {Variant(c.progId), Variant("CONTRACTLINE"), com::ArrayOf({Variant(c.keyName)}), com::ArrayOf({value})})
             .ToBool())
      Lib::RaiseProductError(c.error);
  }
}

void BlanksToNull(com::Dictionary& rec, const std::vector<Variant>& keys) {
  for (const Variant& k : keys)
    if (Lib::IsNullOrBlank(rec.Item(k))) rec.SetItem(k, Variant::Null());
}

// The selection of the lines: the columns re-pricing reads, the stored pricing values (they stand in for those
// the record does not hold) and the record's other keys; of the one line given, or every line of the header in identifier order (the order every writer changes them in).
void SelectLines(ZeqoUtility::IString& sql, int32_t hdr, const std::vector<Variant>& keys, const Variant& i_lLineId) {
  // The pieces joined first and handed to the builder whole, as the price selection hands its text: a booking
  // builds this text while it holds the contract's header.
  std::string sText = "SELECT CONTRACTLINEID, LINEAMOUNT ,BREAKUPTYPE,  INCLPRICEBKP, INCLDISCBKP, ";
  for (const char* p : kPricing) sText.append(p).append(", ");
  sText.append("CONTRACTHEADERID");
  for (const Variant& k : keys) {
    std::string name = k.ToString();
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    bool fixed = name == "CONTRACTHEADERID" || name == "CONTRACTLINEID" || name == "LINEAMOUNT" ||
                 name == "BREAKUPTYPE" || name == "INCLPRICEBKP" || name == "INCLDISCBKP";
    for (const char* p : kPricing) fixed = fixed || name == p;
    if (!fixed) sText.append(",").append(k.ToString());
  }
  sText.append(" FROM CONTRACTLINE WHERE CONTRACTHEADERID = ");
  sText.append(Lib::ThreadFormatter().Long(hdr));
  if (i_lLineId.IsMissing()) {
    sText.append(" ORDER BY CONTRACTLINEID");
  } else {
    sText.append(" AND CONTRACTLINEID IN(");
    sText.append(Lib::ThreadFormatter().Long(i_lLineId.ToLong()));
    sText.append(")");
  }
  sql.Add(sText);
}

// The selection's columns by position, looked up once for all its lines: the ones SelectLines names first by
// their places there, the record's keys by name.
struct LineColumns {
  int32_t line = 0, amount = 1, breakupType = 2, inclPrice = 3, inclDisc = 4;
  std::array<int32_t, 5> pricing = {5, 6, 7, 8, 9};
  std::vector<int32_t> keys;

  LineColumns(const ado::Recordset& rs, const std::vector<Variant>& keyNames) {
    keys.reserve(keyNames.size());
    for (const Variant& k : keyNames) keys.push_back(rs.FieldIndex(k));
  }
};

// The tiers of one kind of every line of a header, read in one statement for an update of many lines, each
// line then walked as the tier rule walks it. A line whose tiers the walk could not take here (a quantity that
// is no number) is left to the tier rule itself, which fails for it as it does for a single call.
class HeaderTiers {
 public:
  HeaderTiers(int32_t hdr, bool price) : hdr_(hdr), price_(price) {}

  Variant Lookup(ContractLine& line, int32_t lLine, double quantity, int32_t type) {
    if (!read_) Read();
    const bool bUpTo = type == EBreakupType::UPTO;
    auto it = lines_.find(lLine);
    if (it == lines_.end()) return Variant();
    if (!it->second.walkable)
      return line.GetContractPriceDiscFromBreakup(hdr_, lLine, quantity, type,
                                                  price_ ? EBreakupKind::PRICE : EBreakupKind::DISCOUNT);
    const std::vector<Tier>& t = it->second.ascending;
    return bUpTo ? WalkTiers(t.begin(), t.end(), quantity, true, price_)
                 : WalkTiers(t.rbegin(), t.rend(), quantity, false, price_);
  }

 private:
  struct LineTiers {
    std::vector<Tier> ascending;
    bool walkable = true;
  };

  // The same columns the tier rule reads, so that every value arrives as it would there.
  void Read() {
    read_ = true;
    Lib::Query::Run(kLineClass, "GetContractPriceDiscFromBreakup", [&](Lib::Query& q) {
      ZeqoUtility::IString& sql = q.Sql();
      sql.Add(price_ ? "SELECT CONTRACTLINEID, QUANTITY, PRICE FROM CONTRACTPRICE "
                     : "SELECT CONTRACTLINEID, QUANTITY, DISCPERC, DISCAMOUNT FROM CONTRACTDISCOUNT ");
      sql.Add(" WHERE CONTRACTHEADERID = ");
      sql.Add(Lib::ThreadFormatter().Long(hdr_));
      sql.Add(" ORDER BY CONTRACTLINEID, QUANTITY");
      ado::Recordset& rs = q.Read(sql.Value());
      q.ReleaseSql();
      for (; !rs.EOF_(); rs.MoveNext()) {
        LineTiers& l = lines_[rs.FieldValue(0).ToLong()];
        Tier t{rs.FieldValue(1), rs.FieldValue(2), price_ ? Variant() : rs.FieldValue(3)};
        if (!t.quantity.IsNumeric()) l.walkable = false;
        l.ascending.push_back(std::move(t));
      }
    });
  }

  int32_t hdr_;
  bool price_;
  bool read_ = false;
  std::unordered_map<int32_t, LineTiers> lines_;
};

// The tier values of a line's new quantity: from the rule for one line, from the header's tiers read once for
// many.
struct TierSource {
  ContractLine& line;
  int32_t hdr;
  std::optional<HeaderTiers> prices, discounts;

  Variant Lookup(int32_t lLine, double quantity, int32_t type, int32_t kind) {
    std::optional<HeaderTiers>& many = kind == EBreakupKind::PRICE ? prices : discounts;
    if (!many) return line.GetContractPriceDiscFromBreakup(hdr, lLine, quantity, type, kind);
    return many->Lookup(line, lLine, quantity, type);
  }
};

// A line whose quantity the caller changes takes the tier values of the new quantity where it includes tiers
// and they differ from its own.
void PriceFromTiers(TierSource& tiers, ado::Recordset& rs, const LineColumns& c, LinePricing& mine) {
  const int32_t lLine = rs.FieldValue(c.line).ToLong();
  if (Lib::IsTrue(rs.FieldValue(c.inclPrice))) {
    Variant r = tiers.Lookup(lLine, mine[kQuantity]->ToDouble(), rs.FieldValue(c.breakupType).ToLong(),
                             EBreakupKind::PRICE);
    if (r.IsArray() && NotEqual(rs.FieldValue(c.pricing[kPrice]), r.Arr().At(kTierPrice)))
      mine[kPrice] = r.Arr().At(kTierPrice);
  }
  if (Lib::IsTrue(rs.FieldValue(c.inclDisc))) {
    Variant r = tiers.Lookup(lLine, mine[kQuantity]->ToDouble(), rs.FieldValue(c.breakupType).ToLong(),
                             EBreakupKind::DISCOUNT);
    if (r.IsArray()) {
      if (NotEqual(rs.FieldValue(c.pricing[kDiscPerc]), r.Arr().At(kTierDiscPerc)))
        mine[kDiscPerc] = r.Arr().At(kTierDiscPerc);
      if (NotEqual(rs.FieldValue(c.pricing[kDiscAmount]), r.Arr().At(kTierDiscAmount)))
        mine[kDiscAmount] = r.Arr().At(kTierDiscAmount);
    }
  }
}

// Each line priced from the caller's values, never from another line's tiers, with the record's keys written
// into it; the caller's record then holds what the re-pricing of the last line gave.
void WriteRecordIntoLines(ContractLine& line, int32_t hdr, bool bOneLine, ado::Recordset& rs, com::Dictionary& rec,
                          const std::vector<Variant>& keys) {
  if (rs.EOF_()) return;
  const LineColumns c(rs, keys);
  TierSource tiers{line, hdr, {}, {}};
  if (!bOneLine) {
    tiers.prices.emplace(hdr, true);
    tiers.discounts.emplace(hdr, false);
  }
  LinePricing given;
  for (size_t i = 0; i < kPricing.size(); ++i)
    if (const Variant* v = rec.Find(Variant(kPricing[i]))) given[i] = *v;
  LinePricing last = given;
  std::optional<bool> landed;
  while (!rs.EOF_()) {
    // Every line of a header is written with the one record: it may name only each line's own identifier.
    ContractUtility::KeepKey(rec, "CONTRACTLINEID", rs.FieldValue(c.line).ToLong());
    LinePricing mine = given;
    bool changed = false;
    if (mine[kQuantity] && NotEqual(rs.FieldValue(c.pricing[kQuantity]), *mine[kQuantity])) {
      changed = true;
      PriceFromTiers(tiers, rs, c, mine);
    }
    for (size_t i = kPrice; i < kPricing.size(); ++i)
      if (given[i] && NotEqual(rs.FieldValue(c.pricing[i]), *given[i])) changed = true;
    if (changed) {
      std::array<Variant, 5> v;
      for (size_t i = 0; i < kPricing.size(); ++i) v[i] = mine[i] ? *mine[i] : rs.FieldValue(c.pricing[i]);
      rs.SetFieldValue(c.amount, Variant(Amount(v, landed)));
    }
    for (size_t k = 0; k < keys.size(); ++k) rs.SetFieldValue(c.keys[k], rec.Item(keys[k]));
    // Tier prices the re-pricing found are the line's, also when the record does not hold the column.
    for (size_t i = kPrice; i <= kDiscAmount; ++i)
      if (mine[i] && !(given[i] && mine[i]->SameAs(*given[i]))) rs.SetFieldValue(c.pricing[i], *mine[i]);
    last = mine;
    rs.MoveNext();
  }
  for (size_t i = kPrice; i <= kDiscAmount; ++i)
    if (last[i] && !(given[i] && last[i]->SameAs(*given[i]))) rec.SetItem(Variant(kPricing[i]), *last[i]);
}

}  // namespace

// The highest identifier the header has used: among its lines, its result rows and the lines its contract alerts
// name, so that a deleted line's results and alerts never attach to a new line.
int32_t HighestUsedLineId(int32_t i_lHeaderId, Lib::Query& q) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  const std::string id = f.Long(i_lHeaderId);
  ado::Recordset& rs = q.Read(
      "SELECT MAX(ID) FROM (SELECT MAX(CONTRACTLINEID) AS ID FROM CONTRACTLINE WHERE "
      "CONTRACTHEADERID = " +
      id +
      " UNION ALL SELECT MAX(CONTRACTLINEID) AS ID FROM CONTRACTRESULT WHERE "
      "CONTRACTHEADERID = " +
      id + ") M");
  const Variant v = rs.EOF_() ? Variant::Null() : rs.FieldValue(0);
  int32_t lMax = v.IsNull() ? 0 : v.ToLong();
  // An alert names its document and line as texts; a text that is no whole number names no line, and the other
  // documents' alerts under the same number name none of this contract's lines.
  std::string types;
  for (int32_t t : {EAlertType::ContractToBeApproved, EAlertType::ContractApproved, EAlertType::ContractLineExpires,
                    EAlertType::ContractQuantityExceeds, EAlertType::ContractAmountExceeds,
                    EAlertType::ContractQuantityExceedsMultiples, EAlertType::ContractAmountExceedsMultiples,
                    EAlertType::ContractRejected})
    types += (types.empty() ? "" : ",") + std::to_string(t);
  ado::Recordset& alerts = q.Read("SELECT DISTINCT DOCUMENTLINEID FROM ALERT WHERE DOCUMENTHEADERID = " +
                                  f.String(std::to_string(i_lHeaderId)) +
                                  " AND DOCUMENTLINEID IS NOT NULL AND ALERTTYPE IN (" + types + ")");
  for (; !alerts.EOF_(); alerts.MoveNext()) {
    const std::string line = alerts.FieldValue(0).ToString();
    if (line.empty() || line.size() > 10 || !std::all_of(line.begin(), line.end(), [](unsigned char c) {
          return std::isdigit(c) != 0;
        }))
      continue;
    const long long n = std::stoll(line);
    if (n <= INT32_MAX) lMax = std::max(lMax, static_cast<int32_t>(n));
  }
  return lMax;
}

int32_t ContractLine::CreateContractLine(int32_t i_lContractHeaderId, const com::DictionaryPtr& i_oDicLineVal) {
  ZEQO_CALL_SCOPE;
  int32_t lLineId = 0;
  Lib::Query::Run(kLineClass, "CreateContractLine", Lib::Vote::Commit, [&](Lib::Query& q) {
    // Held to the end, so that a header deletion waits for the new line or makes this call fail with 2528.
    q.OpenConnection();
    ContractUtility::HoldHeader(i_lContractHeaderId, q.Connection());
    com::Dictionary& rec = com::Deref(i_oDicLineVal);
    CheckKeys(rec);
    // The line is numbered here: a record may name its keys only with the values the line gets.
    const int32_t lNext = HighestUsedLineId(i_lContractHeaderId, q) + 1;
    ContractUtility::KeepKey(rec, "CONTRACTHEADERID", i_lContractHeaderId);
    ContractUtility::KeepKey(rec, "CONTRACTLINEID", lNext);
    if (!rec.Exists(Variant("ORIGIN"))) rec.Add(Variant("ORIGIN"), Variant(int32_t(EContractOrigin::Manual)));
    if (!rec.Exists(Variant("EFFECTIVEDATE"))) rec.Add(Variant("EFFECTIVEDATE"), Variant(com::Date::Today()));

    auto rs = q.OpenImmediate("SELECT * FROM CONTRACTLINE WHERE 0=1");
    rs->AddNew();
    rs->SetCollect(Variant("CONTRACTHEADERID"), Variant(i_lContractHeaderId));
    rs->SetCollect(Variant("CONTRACTLINEID"), Variant(lNext));
    for (const auto& e : rec.Entries()) rs->SetCollect(e.key, Lib::IsNullOrBlank(e.item) ? Variant::Null() : e.item);
    std::array<Variant, 5> v;
    for (size_t i = 0; i < kPricing.size(); ++i) v[i] = rs->Collect(Variant(kPricing[i]));
    rs->SetCollect(Variant("LINEAMOUNT"), Variant(Amount(v)));
    rs->Update();
    lLineId = rs->Collect(Variant("CONTRACTLINEID")).ToLong();
  });
  return lLineId;
}

void ContractLine::UpdateContractLine(int32_t i_lContractHeaderId, const com::DictionaryPtr& i_oDicLineVal,
                                      const Variant& i_lLineId) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kLineClass, "UpdateContractLine", Lib::Vote::Commit, [&](Lib::Query& q) {
    com::Dictionary& rec = com::Deref(i_oDicLineVal);
    CheckKeys(rec);
    const bool bOneLine = !i_lLineId.IsMissing();
    ContractUtility::KeepKey(rec, "CONTRACTHEADERID", i_lContractHeaderId);
    if (bOneLine) ContractUtility::KeepKey(rec, "CONTRACTLINEID", i_lLineId.ToLong());
    CheckReferences(rec);

    // The keys the record holds now are the ones written; blanks become NULL in the caller's record.
    std::vector<Variant> keys;
    for (const auto& e : rec.Entries()) keys.push_back(e.key);
    // The lines are read once, by the selection that writes them back: a header without lines writes nothing.
    ZeqoUtility::IString& sql = q.Sql();
    SelectLines(sql, i_lContractHeaderId, keys, i_lLineId);
    q.OpenConnection();
    auto rs = q.OpenBatch(sql.Value(), true);
    q.ReleaseSql();
    q.Disconnect();
    // For one line the selection is the line's existence test, made before the caller's record is touched.
    if (bOneLine && rs->EOF_()) Lib::RaiseProductError(EProductError::ContractLineNotFound);
    BlanksToNull(rec, keys);
    WriteRecordIntoLines(*this, i_lContractHeaderId, bOneLine, *rs, rec, keys);
    q.WriteBatch(*rs);
  });
}

int32_t ContractLine::GetMaxLineIdInHeader(int32_t i_lContractHeaderId, Variant& o_oCnnQuor) {
  ZEQO_CALL_SCOPE;
  int32_t lMax = 0;
  Lib::Query::Run(kLineClass, "GetMaxLineIdInHeader", Lib::Vote::None, [&](Lib::Query& q) {
    if (!o_oCnnQuor.IsObject() || !o_oCnnQuor.Obj()) com::Raise(com::err::ObjectNotSet);
    q.Use(o_oCnnQuor);
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add("SELECT MAX(CONTRACTLINEID) FROM CONTRACTLINE ");
    sql.Add("WHERE CONTRACTHEADERID = ");
    sql.Add(Lib::ThreadFormatter().Long(i_lContractHeaderId));
    ado::Recordset& rs = q.Read(sql.Value());
    const Variant v = rs.EOF_() ? Variant::Null() : rs.FieldValue(0);
    lMax = v.IsNull() ? 0 : v.ToLong();
  });
  return lMax;
}

Variant ContractLine::CopyContractLine(int32_t i_lCopyFromHeaderId, const Variant& i_aLineIDs,
                                       bool i_bCreateNewLineIds, const Variant& i_oDicHdrDefaults) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(kLineClass, "CopyContractLine", Lib::Vote::Commit, [&](Lib::Query& q) {
    auto reader = ContractReader();
    const com::SafeArray& ids = i_aLineIDs.Arr();
    com::SafeArray result = com::SafeArray::Vector(0, ids.UBound());
    com::DictionaryPtr defaults;
    if (i_oDicHdrDefaults.IsObject() && i_oDicHdrDefaults.Obj()) defaults = i_oDicHdrDefaults.As<com::Dictionary>();
    int32_t lTarget = i_lCopyFromHeaderId;
    bool bCopyDocs = true;
    if (defaults) {
      lTarget = defaults->Item(Variant("CONTRACTHEADERID")).ToLong();
      if (const Variant* v = defaults->Find(Variant("COPYLINEDOCS")); v && !v->ToBool()) bCopyDocs = false;
      if (!ExistsHeader(lTarget)) Lib::RaiseProductError(EProductError::ContractHeaderNotFound);
    }

    // The source with the target, in identifier order: a deletion of the source waits for the copy of its tiers
    // and schedules, or comes first and its lines are not found.
    q.OpenConnection();
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    const std::vector<int32_t> held = ContractUtility::HoldHeaders(
        "H.CONTRACTHEADERID IN (" + f.Long(i_lCopyFromHeaderId) + "," + f.Long(lTarget) + ")", q.Connection());
    if (defaults && std::find(held.begin(), held.end(), lTarget) == held.end())
      Lib::RaiseProductError(EProductError::ContractHeaderNotFound);
    auto rs = q.OpenBatch("SELECT * FROM CONTRACTLINE WHERE 0=1", true);
    int32_t lLast = i_bCreateNewLineIds ? HighestUsedLineId(lTarget, q) : 0;
    q.Disconnect();

    std::vector<std::pair<int32_t, int32_t>> prices, discounts, schedules;
    static const char* const kDropped[] = {"ORIGINDOCNO",     "ORIGINDOCLINENO", "CALLEDQUANTITY", "INVOICEDQUANTITY",
                                           "CALLEDAMOUNT",    "INVOICEDAMOUNT",  "RFQGENERATED"};
    int added = 0;
    const bool bLanded = ids.Count() > 0 && ContractUtility::LandedCostBasis();
    for (int32_t j = ids.LBound(); j <= ids.UBound(); ++j) {
      const int32_t lSource = ids.At(j).ToLong();
      if (!LineExists(i_lCopyFromHeaderId, lSource)) Lib::RaiseProductError(EProductError::ContractLineNotFound);
      com::DictionaryPtr line = reader->GetContractLineDetails(i_lCopyFromHeaderId, lSource);
      if (!line || line->Count() == 0) continue;
      if (defaults) {
        line->SetItem(Variant("EFFECTIVEDATE"), defaults->Item(Variant("EFFECTIVEDATE")));
        line->SetItem(Variant("EXPIRYDATE"), defaults->Item(Variant("EXPIRYDATE")));
      }
      const int32_t lNew = i_bCreateNewLineIds ? ++lLast : lSource;
      for (const char* k : kDropped)
        if (line->Exists(Variant(k))) line->Remove(Variant(k));
      line->SetItem(Variant("CONTRACTHEADERID"), Variant(lTarget));
      line->SetItem(Variant("CONTRACTLINEID"), Variant(lNew));
      line->SetItem(Variant("ORIGIN"), Variant(int32_t(EContractOrigin::Manual)));
      line->SetItem(Variant("LINESTATUS"), Variant(int32_t(EContractLineStatus::UnderDraft)));
      // A value the amount does not use may be NULL; one it uses fails the copy with the line and the column.
      std::array<Variant, 5> v;
      for (size_t i = 0; i < kPricing.size(); ++i) {
        Variant x = line->Item(Variant(kPricing[i]));
        const bool used = i == kQuantity || (i == kPrice && !bLanded) || i == kDiscPerc || i == kDiscAmount ||
                          (i == kLandedCost && bLanded);
        if (Lib::IsNullOrBlank(x)) {
          if (used)
            com::Raise(com::err::TypeMismatch, "",
                       "Line " + std::to_string(lSource) + " cannot be priced: its " + kPricing[i] + " is NULL");
          x = Variant(0.0);
        }
        v[i] = x;
      }
      line->SetItem(Variant("LINEAMOUNT"), Variant(Amount(v)));
      rs->AddNew();
      for (const auto& e : line->Entries())
        rs->SetCollect(e.key, Lib::IsNullOrBlank(e.item) ? Variant::Null() : e.item);
      ++added;
      if (Lib::IsTrue(line->Item(Variant("INCLPRICEBKP")))) prices.emplace_back(lSource, lNew);
      if (Lib::IsTrue(line->Item(Variant("INCLDISCBKP")))) discounts.emplace_back(lSource, lNew);
      schedules.emplace_back(lSource, lNew);
      result.At(j - ids.LBound()) = Variant(lNew);
    }

    q.Reopen();
    if (added > 0) q.WriteBatch(*rs);
    if (!prices.empty()) CopyChildRows("CONTRACTPRICE", i_lCopyFromHeaderId, lTarget, prices, q.Connection());
    if (!discounts.empty()) CopyChildRows("CONTRACTDISCOUNT", i_lCopyFromHeaderId, lTarget, discounts, q.Connection());
    if (!schedules.empty())
      CopyChildRows("CONTRACTDELSCHEDULE", i_lCopyFromHeaderId, lTarget, schedules, q.Connection());
    if (bCopyDocs) {
      auto att = Lib::GetComponentAs<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment");
      for (int32_t j = 0; j <= result.UBound(); ++j)
        if (!result.At(j).IsEmpty())
          att->CopyDocument(6, i_lCopyFromHeaderId, lTarget, Variant(ids.At(ids.LBound() + j).ToLong()),
                            Variant(result.At(j).ToLong()));
    }
    vResult = Variant(std::move(result));
  });
  return vResult;
}

void ContractLine::CopyChildRows(const char* table, int32_t i_lSource, int32_t i_lTarget,
                                 const std::vector<std::pair<int32_t, int32_t>>& pairs, const com::ObjectPtr& cnn) {
  const std::string t(table);
  const char* member = t == "CONTRACTPRICE"      ? "CopyPriceBreakups"
                       : t == "CONTRACTDISCOUNT" ? "CopyDiscountBreakups"
                                                 : "CopyDeliverySchedules";
  Lib::Query::Run(kLineClass, member, Lib::Vote::None, [&](Lib::Query& q) {
    q.Use(Variant(cnn));
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& sql = q.Sql();
    for (const auto& [src, dst] : pairs) {
      if (t == "CONTRACTPRICE") {
        sql.Add("INSERT INTO CONTRACTPRICE ");
        sql.Add("(CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) ");
        sql.Add("( SELECT " + f.Long(i_lTarget) + "," + f.Long(dst));
        sql.Add(", QUANTITY, PRICE FROM CONTRACTPRICE WHERE CONTRACTHEADERID =" + f.Long(i_lSource));
      } else if (t == "CONTRACTDISCOUNT") {
        sql.Add("INSERT INTO CONTRACTDISCOUNT ");
        sql.Add("(CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, DISCPERC, DISCAMOUNT) ");
        sql.Add("( SELECT " + f.Long(i_lTarget) + "," + f.Long(dst));
        sql.Add(", QUANTITY, DISCPERC, DISCAMOUNT FROM CONTRACTDISCOUNT ");
        sql.Add(" WHERE CONTRACTHEADERID =" + f.Long(i_lSource));
      } else {
        sql.Add("INSERT INTO CONTRACTDELSCHEDULE ");
        sql.Add("(CONTRACTHEADERID, CONTRACTLINEID, DELIVERYDATE, QUANTITY) ");
        sql.Add("( SELECT " + f.Long(i_lTarget) + "," + f.Long(dst));
        sql.Add(", DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID=" + f.Long(i_lSource));
      }
      sql.Add(" AND CONTRACTLINEID = " + f.Long(src) + ")");
      q.Execute(sql.Value());
      sql.Reset();
    }
  });
}

}  // namespace ZeqoContractMTS
