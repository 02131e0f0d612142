// "ZeqoContractMTS.ContractLine": price and discount break-ups (tiers) and the re-pricing of a line after its
// tiers change. The tier rule itself is in ContractLine.cpp.
#include <string>

#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoUtility/String.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

// A flag that is false; NULL counts as set.
bool FlagClear(const Variant& v) { return !v.IsNull() && !v.ToBool(); }

// OwnFlag names the line column that records whether the line follows tiers of the kind being
// edited. OtherFlag names the column for the opposite kind; price and discount tiers each have
// one.
const char* OwnFlag(bool bPrice) { return bPrice ? "INCLPRICEBKP" : "INCLDISCBKP"; }
const char* OtherFlag(bool bPrice) { return bPrice ? "INCLDISCBKP" : "INCLPRICEBKP"; }

// Line amount from the row's QUANTITY and LANDEDCOST with the price and discount given. Callers
// pass the tier values they are writing explicitly, and the row's own values for the fields they
// leave alone.
double AmountOfRow(ado::Recordset& rs, const Variant& price, const Variant& perc, const Variant& amount) {
  return ContractUtility::CalculateAmount(rs.Collect(Variant("QUANTITY")).ToDouble(), price.ToDouble(),
                                          perc.ToDouble(), amount.ToDouble(),
                                          rs.Collect(Variant("LANDEDCOST")).ToDouble());
}

// The row takes the tier values when they differ from its own; true when it changed.
bool Reprice(bool bPrice, ado::Recordset& rs, const Variant& r) {
  // Index 0 holds the price, or DISCPERC with DISCAMOUNT at index 1, as the reads below use them.
  const com::SafeArray& a = r.Arr();
  if (bPrice) {
    // An unchanged price returns false, so the caller can skip WriteBatch when nothing else moved.
    if (!com::NotEqual(rs.Collect(Variant("PRICE")), a.At(0))) return false;
    rs.SetCollect(Variant("PRICE"), a.At(0));
    rs.SetCollect(Variant("LINEAMOUNT"), Variant(AmountOfRow(rs, a.At(0), rs.Collect(Variant("DISCPERC")),
                                                             rs.Collect(Variant("DISCAMOUNT")))));
    return true;
  }
  // Either discount field differing counts as a change, and both are then written together so they
  // always come from the same tier.
  if (!com::NotEqual(rs.Collect(Variant("DISCPERC")), a.At(0)) &&
      !com::NotEqual(rs.Collect(Variant("DISCAMOUNT")), a.At(1)))
    return false;
  rs.SetCollect(Variant("DISCPERC"), a.At(0));
  rs.SetCollect(Variant("DISCAMOUNT"), a.At(1));
  rs.SetCollect(Variant("LINEAMOUNT"), Variant(AmountOfRow(rs, rs.Collect(Variant("PRICE")), a.At(0), a.At(1))));
  return true;
}

// Builds the body of an SQL IN list from a one-dimensional array, using the thread's formatter.
// Quantities {10, 50} give two formatted numbers joined by a single comma with no spaces. An array
// with no elements gives an empty string.
std::string QuantityList(const Variant& i_aQty) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  const com::SafeArray& a = i_aQty.Arr();
  std::string s;
  for (int32_t i = a.LBound(); i <= a.UBound(); ++i) s += (i > a.LBound() ? "," : "") + f.Double(a.At(i).ToDouble());
  return s;
}

}  // namespace

// Re-prices one line after a tier of the given kind was added or changed. The first tier of a kind
// turns the line's flag on, and the breakup type is set only if neither kind was in use. The tier
// rule then gives the values at the line's QUANTITY. The row is written only when a step changed
// it.
void ContractLine::UpdateCtrLineForBkp(bool i_bPrice, int32_t i_lHeaderId, int32_t i_lLineId, com::ObjectPtr& io_oCnn,
                                       int32_t i_nBreakuptype) {
  Lib::Query::Run(kLineClass, i_bPrice ? "UpdateCtrLineForPriceBkp" : "UpdateCtrLineForDiscBkp", Lib::Vote::Commit,
                  [&](Lib::Query& q) {
                    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
                    // Runs on the caller's connection, so the tier just inserted or updated in the
                    // enclosing scope is visible to the tier rule.
                    q.Use(Variant(io_oCnn));
                    ZeqoUtility::IString& sql = q.Sql();
                    sql.Add("SELECT BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP,");
                    sql.Add(" PRICE, QUANTITY, LINEAMOUNT, DISCPERC, DISCAMOUNT ");
                    sql.Add(" , LANDEDCOST ");
                    sql.Add(" FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + f.Long(i_lHeaderId) +
                            " AND CONTRACTLINEID = " + f.Long(i_lLineId));
                    auto rs = q.OpenBatch(sql.Value(), true, 1);
                    // Edits made to rs from here on reach CONTRACTLINE only through WriteBatch at
                    // the end.
                    q.ReleaseSql();
                    q.Ado().Close();
                    // An unknown header or line is not an error here; nothing is changed.
                    if (rs->EOF_()) return;
                    bool changed = false;
                    // Only an explicit false counts as clear. A NULL flag is treated as already
                    // set, so it is neither switched on nor lets the type be written.
                    if (FlagClear(rs->Collect(Variant(OwnFlag(i_bPrice))))) {
                      // A line already following the other kind's tiers keeps its BREAKUPTYPE, so
                      // adding a second kind never changes how the first is read.
                      if (FlagClear(rs->Collect(Variant(OtherFlag(i_bPrice)))))
                        rs->SetCollect(Variant("BREAKUPTYPE"), Variant(i_nBreakuptype));
                      rs->SetCollect(Variant(OwnFlag(i_bPrice)), Variant(int32_t(1)));
                      changed = true;
                    }
                    // Must follow the flag step: BREAKUPTYPE is read back from the row, so a type
                    // written just above is the one the tier rule uses.
                    Variant r = GetContractPriceDiscFromBreakup(
                        i_lHeaderId, i_lLineId, rs->Collect(Variant("QUANTITY")).ToDouble(),
                        rs->Collect(Variant("BREAKUPTYPE")).ToLong(),
                        i_bPrice ? EBreakupKind::PRICE : EBreakupKind::DISCOUNT);
                    // A non-array result (the line has no tier of this kind) leaves the price and
                    // discount as stored.
                    if (r.IsArray() && Reprice(i_bPrice, *rs, r)) changed = true;
                    if (changed) q.WriteBatch(*rs);
                  });
}

namespace {

// Adds one tier and re-prices the line on the same connection. The check, insert and re-price all
// run inside one committing scope.
void AddBreakup(ContractLine& self, bool bPrice, int32_t hdr, int32_t line, const Variant& details,
                const Variant& type, const std::function<void(ContractLine&, int32_t, int32_t, com::ObjectPtr&, int32_t)>& reprice) {
  Lib::Query::Run(kLineClass, bPrice ? "AddPriceBreakup" : "AddDiscountBreakup", Lib::Vote::Commit, [&](Lib::Query& q) {
    // The header is held first, as the class's other writers do, so concurrent writers of one
    // contract run one after another.
    ContractUtility::HoldHeader(hdr, q.Connection());
    if (!LineExists(hdr, line)) Lib::RaiseProductError(EProductError::ContractLineNotFound);
    // A non-array detail inserts nothing and re-prices nothing, but an unknown line has already
    // raised.
    if (!details.IsArray()) return;
    const com::SafeArray& a = details.Arr();
    const int32_t lb = a.LBound();
    // Details layout: [lb] quantity, [lb+1] price or DISCPERC, [lb+2] DISCAMOUNT. For example
    // {100, 9.5} adds a price tier of 9.5 at quantity 100.
    const double dQty = a.At(lb).ToDouble();
    // Quantities are unique per line and kind; an exact match on the same quantity raises instead
    // of inserting.
    if (Lib::CheckIfExistsInTable(
            bPrice ? "CONTRACTPRICE" : "CONTRACTDISCOUNT",
            com::ArrayOf({Variant("CONTRACTHEADERID"), Variant("CONTRACTLINEID"), Variant("QUANTITY")}),
            com::ArrayOf({Variant(hdr), Variant(line), Variant(dQty)}),
            com::ArrayOf({Variant(false), Variant(false), Variant(false)})))
      Lib::RaiseProductError(bPrice ? EProductError::PriceBreakupExists : EProductError::DiscountBreakupExists);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    if (bPrice) {
      ZeqoUtility::IString& sql = q.Sql();
      sql.Add("INSERT INTO CONTRACTPRICE ");
      sql.Add("(CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) ");
      sql.Add("VALUES (" + f.Long(hdr) + "," + f.Long(line) + "," + f.Double(dQty) + "," +
              f.Double(a.At(lb + 1).ToDouble()) + ")");
      q.Execute(sql.Value());
      sql.Reset();
    } else {
      // The 0=1 condition opens an empty recordset carrying the table's columns, ready for AddNew.
      auto rs = q.OpenImmediate("SELECT * FROM CONTRACTDISCOUNT WHERE 0=1");
      rs->AddNew();
      rs->SetCollect(Variant("CONTRACTHEADERID"), Variant(hdr));
      rs->SetCollect(Variant("CONTRACTLINEID"), Variant(line));
      rs->SetCollect(Variant("QUANTITY"), Variant(dQty));
      rs->SetCollect(Variant("DISCPERC"), Variant(a.At(lb + 1).ToDouble()));
      rs->SetCollect(Variant("DISCAMOUNT"), Variant(a.At(lb + 2).ToDouble()));
      rs->Update();
    }
    com::ObjectPtr cn = q.Connection();
    // A missing type becomes Minimum. UpdateCtrLineForBkp still writes it only when the line used
    // neither kind.
    const int32_t nType = type.IsMissing() ? int32_t(EBreakupType::Minimum) : type.ToLong();
    reprice(self, hdr, line, cn, nType);
  });
}

void DeleteBreakups(ContractLine& self, bool bPrice, int32_t hdr, int32_t line, const Variant& qty) {
  Lib::Query::Run(
      kLineClass, bPrice ? "DeletePriceBreakups" : "DeleteDiscountBreakups", Lib::Vote::Commit, [&](Lib::Query& q) {
        q.OpenConnection();
        // An Empty quantity list returns without error and deletes nothing.
        if (qty.IsEmpty()) return;
        ContractUtility::HoldHeader(hdr, q.Connection());
        const Lib::SqlFormatter& f = Lib::ThreadFormatter();
        const std::string sList = QuantityList(qty);
        const std::string sWhere = " WHERE CONTRACTHEADERID = " + f.Long(hdr) + " AND CONTRACTLINEID = " + f.Long(line);
        ZeqoUtility::IString& sql = q.Sql();
        sql.Add(bPrice ? "SELECT CONTRACTLINEID FROM CONTRACTPRICE " : "SELECT CONTRACTLINEID FROM CONTRACTDISCOUNT ");
        sql.Add(sWhere + " AND QUANTITY IN(" + sList + ")");
        // The check passes if any listed quantity exists, so a list with some unknown quantities
        // still deletes the ones that match.
        if (!Lib::CheckIfExistsWithSql(sql.Value(), Variant(q.Connection())))
          Lib::RaiseProductError(bPrice ? EProductError::PriceBreakupNotFound : EProductError::DiscountBreakupNotFound);
        sql.Reset();
        sql.Add(bPrice ? "DELETE FROM CONTRACTPRICE WHERE CONTRACTHEADERID = "
                       : "DELETE FROM CONTRACTDISCOUNT WHERE CONTRACTHEADERID = ");
        sql.Add(f.Long(hdr) + " AND CONTRACTLINEID = " + f.Long(line) + " AND QUANTITY IN (" + sList + ")");
        q.Execute(sql.Value());
        sql.Reset();
        sql.Add("SELECT BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP,");
        sql.Add(" PRICE, DISCPERC, DISCAMOUNT, QUANTITY, LINEAMOUNT");
        sql.Add(bPrice ? " ,LANDEDCOST " : " , LANDEDCOST");
        sql.Add(" FROM CONTRACTLINE" + sWhere);
        auto rs = q.OpenBatch(sql.Value(), true, 1);
        q.Disconnect();
        if (rs->EOF_()) return;
        // Runs after the delete, so the tier rule sees only the remaining tiers.
        Variant r = self.GetContractPriceDiscFromBreakup(hdr, line, rs->Collect(Variant("QUANTITY")).ToDouble(),
                                                         rs->Collect(Variant("BREAKUPTYPE")).ToLong(),
                                                         bPrice ? EBreakupKind::PRICE : EBreakupKind::DISCOUNT);
        bool changed;
        if (!r.IsArray()) {
          // The last tier of the kind is gone: the line keeps its price or discount.
          rs->SetCollect(Variant(OwnFlag(bPrice)), Variant(int32_t(0)));
          // The type is cleared only when the other kind is also unused. A NULL other flag counts
          // as set and keeps the type.
          if (FlagClear(rs->Collect(Variant(OtherFlag(bPrice)))))
            rs->SetCollect(Variant("BREAKUPTYPE"), Variant::Null());
          changed = true;
        } else {
          // Remaining tiers re-price the line like an add does, but the line's flag and type are
          // left as they are.
          changed = Reprice(bPrice, *rs, r);
        }
        if (changed) q.WriteBatch(*rs);
      });
}

// values is a two-dimensional (field, row) table. Per row, field f0 holds the quantity, f0+1 the
// price or DISCPERC, and f0+2 DISCAMOUNT.
void UpdateBreakups(bool bPrice, int32_t hdr, int32_t line, const Variant& values,
                    const std::function<void(com::ObjectPtr&)>& reprice) {
  Lib::Query::Run(
      kLineClass, bPrice ? "UpdatePriceBreakups" : "UpdateDiscountBreakups", Lib::Vote::None, [&](Lib::Query& q) {
        const Lib::SqlFormatter& f = Lib::ThreadFormatter();
        const com::SafeArray& a = values.Arr();
        if (a.Dims() != 2) com::Raise(com::err::TypeMismatch, "", "The break-ups must be a table indexed (field, row)");
        const int32_t f0 = a.LBound(1), r0 = a.LBound(2), r1 = a.UBound(2);
        ZeqoUtility::IString& sql = q.Sql();
        sql.Add(bPrice ? "SELECT * FROM CONTRACTPRICE WHERE CONTRACTHEADERID = "
                       : "SELECT * FROM CONTRACTDISCOUNT WHERE CONTRACTHEADERID = ");
        sql.Add(f.Long(hdr) + " AND CONTRACTLINEID = " + f.Long(line) + " AND QUANTITY IN(");
        // Rows with quantities 10 and 50 produce "IN(10,50)".
        for (int32_t r = r0; r <= r1; ++r) sql.Add((r > r0 ? "," : "") + f.Double(a.At(f0, r).ToDouble()));
        sql.Add(")");
        q.OpenConnection();
        ContractUtility::HoldHeader(hdr, q.Connection());
        const int32_t nNotFound = bPrice ? EProductError::PriceBreakupNotFound : EProductError::DiscountBreakupNotFound;
        if (bPrice && !Lib::CheckIfExistsWithSql(sql.Value(), Variant(q.Connection())))
          Lib::RaiseProductError(nNotFound);
        auto rs = q.OpenBatch(sql.Value(), true);
        q.ReleaseSql();
        q.Disconnect();
        // No stored tier matching any given quantity raises not-found for either kind.
        if (rs->EOF_()) Lib::RaiseProductError(nNotFound);
        // Each stored tier takes the values of the caller's row of equal QUANTITY.
        while (!rs->EOF_()) {
          const double dQty = rs->Collect(Variant("QUANTITY")).ToDouble();
          // Quantities are compared exactly as doubles. If the caller gives two rows with the same
          // quantity, the first one wins because of the break.
          for (int32_t r = r0; r <= r1; ++r) {
            if (a.At(f0, r).ToDouble() != dQty) continue;
            if (bPrice) {
              rs->SetCollect(Variant("PRICE"), Variant(a.At(f0 + 1, r).ToDouble()));
            } else {
              rs->SetCollect(Variant("DISCPERC"), Variant(a.At(f0 + 1, r).ToDouble()));
              rs->SetCollect(Variant("DISCAMOUNT"), Variant(a.At(f0 + 2, r).ToDouble()));
            }
            break;
          }
          rs->MoveNext();
        }
        // All tier edits go out in one batch before the line is re-priced on the same connection.
        q.WriteBatch(*rs);
        com::ObjectPtr cn = q.Connection();
        reprice(cn);
      });
}

}  // namespace

void ContractLine::AddPriceBreakup(int32_t i_lHeaderId, int32_t i_lLineId, const Variant& i_aBkpDetails,
                                   const Variant& i_nBreakuptype) {
  ZEQO_CALL_SCOPE;
  // The callback re-prices the line as a price line with the resolved breakup type.
  AddBreakup(*this, true, i_lHeaderId, i_lLineId, i_aBkpDetails, i_nBreakuptype,
             [](ContractLine& s, int32_t hdr, int32_t line, com::ObjectPtr& cn, int32_t t) {
               s.UpdateCtrLineForBkp(true, hdr, line, cn, t);
             });
}

void ContractLine::AddDiscountBreakup(int32_t i_lHeaderId, int32_t i_lLineId, const Variant& i_aBkpDetails,
                                      const Variant& i_nBreakuptype) {
  ZEQO_CALL_SCOPE;
  AddBreakup(*this, false, i_lHeaderId, i_lLineId, i_aBkpDetails, i_nBreakuptype,
             [](ContractLine& s, int32_t hdr, int32_t line, com::ObjectPtr& cn, int32_t t) {
               s.UpdateCtrLineForBkp(false, hdr, line, cn, t);
             });
}

// Removes the price tiers at the given quantities and re-prices the line from the tiers that
// remain.
void ContractLine::DeletePriceBreakups(int32_t i_lHeaderId, int32_t i_lLineId, const Variant& i_aQty) {
  ZEQO_CALL_SCOPE;
  DeleteBreakups(*this, true, i_lHeaderId, i_lLineId, i_aQty);
}

void ContractLine::DeleteDiscountBreakups(int32_t i_lHeaderId, int32_t i_lLineId, const Variant& i_aQty) {
  ZEQO_CALL_SCOPE;
  DeleteBreakups(*this, false, i_lHeaderId, i_lLineId, i_aQty);
}

void ContractLine::UpdatePriceBreakUps(int32_t i_lHeaderId, int32_t i_lLineId, const Variant& i_aValues) {
  ZEQO_CALL_SCOPE;
  // Breakup type 0 reaches the line only if neither of its flags is clear-and-unset; a line with
  // tiers already keeps its type.
  UpdateBreakups(true, i_lHeaderId, i_lLineId, i_aValues,
                 [&](com::ObjectPtr& cn) { UpdateCtrLineForBkp(true, i_lHeaderId, i_lLineId, cn, 0); });
}

void ContractLine::UpdateDiscountBreakUps(int32_t i_lHeaderId, int32_t i_lLineId, const Variant& i_aValues) {
  ZEQO_CALL_SCOPE;
  // The discount counterpart of the update above, with the same type 0 rule.
  UpdateBreakups(false, i_lHeaderId, i_lLineId, i_aValues,
                 [&](com::ObjectPtr& cn) { UpdateCtrLineForBkp(false, i_lHeaderId, i_lLineId, cn, 0); });
}

}  // namespace ZeqoContractMTS
