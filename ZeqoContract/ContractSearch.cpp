// The contract search of "ZeqoContract.Contract" (the SQL text of a search) and the RFQ candidates (active lines
// that expire within an interval).
#include "ContractClass.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "ZeqoUtility/String.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContract {

// Builds the search text only. Each criterion pair that qualifies adds one clause through range.
// The visibility restriction and the ordering are added only when at least one criterion was
// applied.
std::string Contract::SearchContracts(const DictionaryPtr& i_oDicInputVal) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "SearchContracts", [&](Lib::Query& q) {
    const com::Dictionary& d = com::Deref(i_oDicInputVal);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto has = [&](const char* key) { return d.Exists(Variant(key)); };
    auto value = [&](const char* key) { return ItemOf(i_oDicInputVal, key); };
    // A date criterion's value counts as empty when its text, trimmed, is empty; NULL counts as empty.
    auto dateText = [&](const char* key) {
      Variant v = value(key);
      return v.IsNull() ? std::string() : com::Trim(v.ToString());
    };
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add("SELECT A.BUSINESSPARTNERID, A.BUYERID, A.HEADERSTATUS, ");
    oSql.Add("A.AUTHORISEALLBUYERS, B.CONTRACTHEADERID, ");
    oSql.Add("B.CONTRACTLINEID, B.COMMCODE, B.PRODID, B.PRODPARTNO, ");
    oSql.Add("B.EFFECTIVEDATE, B.EXPIRYDATE, B.LINESTATUS ");
    oSql.Add("FROM CONTRACTHEADER A, CONTRACTLINE B ");
    oSql.Add("WHERE B.CONTRACTHEADERID = A.CONTRACTHEADERID ");
    bool bApplied = false;
    // Appends "<opening><from> AND <to>)" and records that a criterion took effect. For FROMBUYER
    // "A" and TOBUYER "M" this gives "AND (A.BUYERID BETWEEN " plus both formatted texts and ")".
    auto range = [&](const char* opening, const std::string& from, const std::string& to) {
      oSql.Add(opening);
      oSql.Add(from);
      oSql.Add(" AND ");
      oSql.Add(to);
      oSql.Add(")");
      bApplied = true;
    };
    // With bothKeys set, the pair is skipped unless both keys exist. Otherwise only the "to" value
    // decides: a blank trimmed "to" skips the criterion. The "from" value is formatted as it
    // stands, even when blank.
    auto textRange = [&](const char* fromKey, const char* toKey, bool bothKeys, const char* opening) {
      if (bothKeys && !(has(fromKey) && has(toKey))) return;
      std::string sTo = value(toKey).ToString();
      if (com::Trim(sTo).empty()) return;
      range(opening, f.Text(value(fromKey).ToString()), f.Text(sTo));
    };
    // A NULL "to" value skips the criterion, and so does a "to" value that fails the predicate.
    // For example, TOPRODID of -1 fails positive, so no product clause is added, while TOBPID of
    // -1 passes notZero and is applied.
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
    // The effective-date range is applied only when both dates are non-empty; one alone is
    // ignored.
    if (!dateText("FROMEFFDT").empty() && !dateText("TOEFFDT").empty())
      range("AND (B.EFFECTIVEDATE BETWEEN ", f.Date(value("FROMEFFDT").ToDate()), f.Date(value("TOEFFDT").ToDate()));
    // A "from" expiry alone matches lines expiring after it or having no expiry date. With both
    // dates set, it becomes an inclusive BETWEEN, which leaves out lines with a NULL expiry.
    if (!dateText("FROMEXPDT").empty()) {
      if (dateText("TOEXPDT").empty()) {
        oSql.Add(" AND ((B.EXPIRYDATE > ");
        oSql.Add(f.Date(value("FROMEXPDT").ToDate()));
        oSql.Add(") OR (B.EXPIRYDATE IS NULL))");
        bApplied = true;
      } else {
        range("AND (B.EXPIRYDATE BETWEEN ", f.Date(value("FROMEXPDT").ToDate()), f.Date(value("TOEXPDT").ToDate()));
      }
    }
    longRange("FROMSTATUS", "TOSTATUS", false, "AND (B.LINESTATUS BETWEEN ", notZero);

    // The visibility clause and ORDER BY are appended only after some criterion applied, so an
    // unrestricted search never lists every visible contract.
    if (bApplied) {
      oSql.Add(" AND (A.BUYERID = ");
      oSql.Add(f.Text(value("CURRENTUSER").ToString()));
      oSql.Add(" OR (A.AUTHORISEALLBUYERS = 1 AND ");
      oSql.Add(" A.HEADERSTATUS = ");
      oSql.Add("25");
      oSql.Add("))");
      oSql.Add(" ORDER BY A.BUSINESSPARTNERID,A.BUYERID,A.HEADERSTATUS, ");
      oSql.Add("B.CONTRACTHEADERID,B.CONTRACTLINEID, B.COMMCODE, B.PRODID, ");
      oSql.Add("B.EFFECTIVEDATE, B.EXPIRYDATE, B.LINESTATUS ");
    } else {
      // With no criterion applied, the text stays valid SQL but matches no row.
      oSql.Add(" AND 0=1");
    }
    return oSql.Value();
  });
}

// Returns the active lines of active headers in the given categories that have RFQGENERATED = 0
// and are due. A line is due when its expiry minus the interval is on or before today. When the
// line has no expiry, the header's expiry is used instead.
DictionaryPtr Contract::GetContractsForAutomaticRFQGeneration(const Variant& i_aCategories,
                                                              int32_t i_lMaximumInterval) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetContractsForAutomaticRFQGeneration", [&](Lib::Query& q) -> DictionaryPtr {
    // This query formats with an instance of its own.
    Lib::SqlFormatter f(Lib::GetComponent("VylLibrary.Utilities"));
    // For example, with an interval of 30, a line expiring 20 days from today gives today minus
    // 10, which is ≤ today, so it is included. A line expiring in 40 days gives today plus 10 and
    // is left out.
    const std::string sToday = f.Date(com::Date::Today());
    const std::string sInterval = f.Long(i_lMaximumInterval);
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add("SELECT A.CONTRACTHEADERID,CATEGORYID,BUSINESSPARTNERID,CURRENCYCODE");
    oSql.Add(",A.SHIPTOADDR HDRADDR,PAYMENTTERMCODE,PAYMENTMETHODCODE,DELIVERYTERMCODE");
    oSql.Add(",DELIVERYMETHODCODE,PACKAGINGTERMCODE,WARRANTYTERMCODE,PENALTYTERMCODE");
    oSql.Add(",CONTRACTLINEID,PRODID,QUANTITY,UNIT,PRICE,B.SHIPTOADDR LINEADDR FROM");
    oSql.Add(" CONTRACTHEADER A JOIN CONTRACTLINE B ON (A.CONTRACTHEADERID =");
    oSql.Add(" B.CONTRACTHEADERID) WHERE CATEGORYID IN (");
    oSql.Add(LongList(f, i_aCategories));
    oSql.Add(") AND HEADERSTATUS = ");
    oSql.Add(f.Long(EContractHeaderStatus::Active));
    oSql.Add(" AND LINESTATUS = ");
    oSql.Add(f.Long(EContractLineStatus::Active));
    oSql.Add(" AND RFQGENERATED = 0 AND ((B.EXPIRYDATE - ");
    oSql.Add(sInterval);
    oSql.Add(") <= ");
    oSql.Add(sToday);
    oSql.Add(" OR (B.EXPIRYDATE IS NULL AND ((A.EXPIRYDATE - ");
    oSql.Add(sInterval);
    oSql.Add(") <= ");
    oSql.Add(sToday);
    // The grouping loop below depends on this ordering: rows of one header must be consecutive, or
    // a header would be emitted as several entries.
    oSql.Add("))) ORDER BY A.CONTRACTHEADERID");
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, true);
    auto oDic = com::Dictionary::New();
    // When no row qualifies, the result is an empty dictionary, not Nothing.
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
      auto textOrEmpty = [&](int32_t i) { return com::ConcatText(rs->FieldValue(i)); };
      // An empty address text is sent as "0".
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
        // A change of header flushes the held group before starting the next one. For example,
        // rows with headers 7, 7, 9 produce two entries: header 7 with two records, and header 9
        // with one.
        if (bHeld && lHeader != lPrevious) {
          oDic->Add(Variant(sKey), Variant(sLines));
          sKey.clear();
          sLines.clear();
          bHeld = false;
        }
        if (!bHeld) {
          // The key holds twelve "|"-separated fields. These are header, category, partner,
          // currency and header address, followed by the seven term codes in iTerms order.
          sKey = text(iHdr) + sep + text(iCatg) + sep + text(iBp) + sep + text(iCur) + sep + address(iHdrAddr);
          for (int32_t t : iTerms) sKey += sep + textOrEmpty(t);
          bHeld = true;
        }
        // Each record holds product, quantity, unit, price, line address and line id, in that
        // order. A header's records are joined with "#KRV#".
        std::string sRecord = textOrEmpty(iProd) + sep + text(iQty) + sep + text(iUnit) + sep + text(iPrice) + sep +
                              address(iLineAddr) + sep + text(iLine);
        if (!sLines.empty()) sLines += "#KRV#";
        sLines += sRecord;
        lPrevious = lHeader;
        rs->MoveNext();
      }
      // The final group has no following header to trigger its flush, so it is added here.
      if (bHeld) oDic->Add(Variant(sKey), Variant(sLines));
    }
    return oDic;
  });
}

}  // namespace ZeqoContract
