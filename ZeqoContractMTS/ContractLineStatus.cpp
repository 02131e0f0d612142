// "ZeqoContractMTS.ContractLine": line status, activation, termination and deletion.
#include <string>
#include <vector>

#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoContractMTS/Contract.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ZeqoUtility/String.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;
using ContractUtility::ErrorDictionary;
using ContractUtility::LongList;

namespace {

// The one error number given to every identifier that is refused in this file.
const int32_t kLineActionNotAllowed = Lib::ProductErrorNumber(EProductError::LineActionNotAllowed);

// A new dictionary in the argument, with each identifier (as a long) reported as not allowed.
void ReportNotAllowed(Variant& io_oDic, const Variant& ids, bool asLong) {
  // The new dictionary replaces whatever the argument held before, so earlier entries in it are
  // lost.
  auto d = com::Dictionary::New();
  const com::SafeArray& a = ids.Arr();
  for (int32_t i = a.LBound(); i <= a.UBound(); ++i)
    d->Add(asLong ? Variant(a.At(i).ToLong()) : a.At(i), Variant(kLineActionNotAllowed));
  io_oDic = Variant(d);
}

// False for a value that is not an array and for an empty array.
bool HasElements(const Variant& v) { return v.IsArray() && v.Arr().Count() > 0; }

// A header that is not there holds nothing; its lines are reported as not allowed as before.
void HoldHeaderRow(int32_t i_lHeaderId, Lib::Query& q) {
  // The list that HoldHeaders returns is not used; the callers go on whether or not a header row
  // was held.
  ContractUtility::HoldHeaders("H.CONTRACTHEADERID = " + Lib::ThreadFormatter().Long(i_lHeaderId), q.Connection());
}

}  // namespace

// Sets the status of every line of the headers that is not at it yet; an array of line identifiers
// narrows the set, while Missing, Empty or NULL leaves it at all lines. The statement runs on the
// caller's connection.
void ContractLine::ChangeLineStatus(const Variant& i_aHeaderId, int32_t i_nLineStatus, const Variant& i_aLineIDs,
                                    Variant& i_oCnnQuor) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kLineClass, "ChangeLineStatus", Lib::Vote::Commit, [&](Lib::Query& q) {
    const std::string status = std::to_string(i_nLineStatus);
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add(" UPDATE CONTRACTLINE SET LINESTATUS = " + status);
    sql.Add(" WHERE CONTRACTHEADERID IN (" + LongList(i_aHeaderId) + ")");
    // Lines already at the status are left untouched, so the statement counts only real changes.
    sql.Add(" AND LINESTATUS <> " + status);
    if (i_aLineIDs.IsArray()) {
      sql.Add(" AND CONTRACTLINEID IN ( " + LongList(i_aLineIDs) + ")");
    } else if (!i_aLineIDs.IsMissing() && !i_aLineIDs.IsEmpty() && !i_aLineIDs.IsNull()) {
      // A single number would otherwise change every line of the headers.
      com::Raise(com::err::TypeMismatch, "", "The line identifiers must be an array");
    }
    q.Use(i_oCnnQuor);
    q.Execute(sql.Value());
  });
}

// Only lines of status 20 among those requested are passed on for activation; when none qualifies,
// every requested identifier is reported as not allowed and the result stays Empty.
Variant ContractLine::ActivateContractLines(int32_t i_lHeaderId, const Variant& i_aLineID,
                                            Variant& o_oDicErrorDocuments) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(kLineClass, "ActivateContractLines", Lib::Vote::Commit, [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add("SELECT H.BUSINESSPARTNERID, H.BUYERID, L.SHIPFMADDR, L.PRODID, ");
    sql.Add("L.COMMCODE, L.ADMINOFFICE, L.EFFECTIVEDATE, L.EXPIRYDATE, L.CONTRACTLINEID");
    sql.Add(" FROM CONTRACTLINE AS L INNER JOIN CONTRACTHEADER AS H ");
    sql.Add(" ON L.CONTRACTHEADERID = H.CONTRACTHEADERID");
    sql.Add(" WHERE L.CONTRACTHEADERID = " + f.Long(i_lHeaderId) + " AND LINESTATUS = 20");
    sql.Add(" AND CONTRACTLINEID IN (" + LongList(i_aLineID) + ")");
    q.OpenConnection();
    auto rs = q.OpenBatch(sql.Value(), true);
    q.Disconnect();
    const com::SafeArray& req = i_aLineID.Arr();
    if (rs->EOF_()) {
      ReportNotAllowed(o_oDicErrorDocuments, i_aLineID, true);
      return;
    }
    const int32_t nCandidates = rs->RecordCount();
    com::ObjectPtr oRs = rs;
    com::ObjectPtr oCnn = q.Connection();
    vResult = ContractUtility::ActivateLinesInRecordSet(i_lHeaderId, oRs, oCnn, o_oDicErrorDocuments);
    // The extra pass runs only when the counts differ: with 3 lines requested and 2 candidates, a
    // requested line that is neither in the result nor already in the dictionary is added as not
    // allowed.
    if (nCandidates != req.Count()) {
      auto d = ErrorDictionary(o_oDicErrorDocuments);
      for (int32_t i = req.LBound(); i <= req.UBound(); ++i) {
        const Variant id(req.At(i).ToLong());
        bool activated = false;
        if (vResult.IsArray())
          for (const Variant& a : vResult.Arr().Data()) activated = activated || a.ToLong() == id.ToLong();
        if (!activated && !d->Exists(id)) d->Add(id, Variant(kLineActionNotAllowed));
      }
    }
  });
  return vResult;
}

// Lines of status 20 or 25 among those requested are terminated, the others are reported as not
// allowed, and the header is terminated once none of its lines remains at 20 or 25.
Variant ContractLine::TerminateContractLines(int32_t i_lHeaderId, const Variant& i_aLineIDs,
                                             Variant& o_oDicErrDocuments) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(kLineClass, "TerminateContractLines", Lib::Vote::Commit, [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add("SELECT CONTRACTLINEID FROM CONTRACTLINE ");
    sql.Add(" WHERE CONTRACTHEADERID = " + f.Long(i_lHeaderId) + " AND (LINESTATUS = 20 OR LINESTATUS = 25)");
    const std::string sRemaining = sql.Value();
    // sRemaining has no filter on line identifiers; it is used after the change to see whether any
    // active line of the header is left.
    const std::string sQualifying = sRemaining + " AND CONTRACTLINEID IN(" + LongList(i_aLineIDs) + ")";
    Variant vCnn(q.OpenConnection());
    // The header before its lines, as every writer of a contract takes them: the header's status change at the
    // end would otherwise wait for a booking that holds the header and waits for these lines.
    HoldHeaderRow(i_lHeaderId, q);
    Variant vErrors;
    // The returned lines are the ones terminated below, and vErrors holds the identifiers reported
    // as not allowed.
    Variant vQualifying = ContractUtility::IdentifyErrorDocuments(sQualifying, false, i_aLineIDs, vCnn, vErrors);
    if (HasElements(vErrors)) ReportNotAllowed(o_oDicErrDocuments, vErrors, true);
    if (!HasElements(vQualifying)) return;
    // The change runs on the same connection, so it joins the header hold taken above.
    ChangeLineStatus(com::ArrayOf({Variant(i_lHeaderId)}), EContractLineStatus::Terminated, vQualifying, vCnn);
    vResult = vQualifying;
    // This runs after the status change, so the lines just terminated no longer count as
    // remaining.
    if (!Lib::CheckIfExistsWithSql(sRemaining, vCnn)) {
      auto header = Lib::GetComponentAs<IContract>("ZeqoContractMTS.Contract");
      header->ChangeHeaderStatus(com::ArrayOf({Variant(i_lHeaderId)}), EContractHeaderStatus::Terminated, vCnn);
    }
  });
  return vResult;
}

// Only lines of status 5, 15 or 30 are deleted: first their user data, price and discount tiers
// and schedules, then their attachments, and the line rows last.
Variant ContractLine::DeleteLines(int32_t i_lHeaderId, const Variant& i_aLineIDs, Variant& o_oDicErrorDocuments) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(kLineClass, "DeleteLines", Lib::Vote::Commit, [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    const std::string sHeader = f.Long(i_lHeaderId);
    const std::string sQualifying = "SELECT CONTRACTLINEID FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + sHeader +
                                    " AND LINESTATUS IN (5,15,30) AND CONTRACTLINEID IN (" + LongList(i_aLineIDs) +
                                    " )";
    Variant vCnn(q.OpenConnection());
    HoldHeaderRow(i_lHeaderId, q);
    Variant vErrors;
    Variant vQualifying = ContractUtility::IdentifyErrorDocuments(sQualifying, false, i_aLineIDs, vCnn, vErrors);
    // The keys as the split hands them back: the caller's elements when none qualifies, longs otherwise.
    if (HasElements(vErrors)) ReportNotAllowed(o_oDicErrorDocuments, vErrors, false);
    if (!HasElements(vQualifying)) return;
    const com::SafeArray& lines = vQualifying.Arr();
    // Line 0 or less would make the attachment deletion remove every attachment of the contract.
    for (const Variant& v : lines.Data())
      if (v.ToLong() <= 0) com::Raise(com::err::InvalidCall, "", "A contract line identifier must be greater than 0");
    const std::string sClause = " AND CONTRACTLINEID IN (" + LongList(vQualifying) + " )";
    // The child rows are deleted before the lines that they belong to.
    q.Execute("DELETE FROM CONTRACTUSERDATA WHERE CONTRACTHEADERID = " + sHeader + sClause);
    q.Execute("DELETE FROM CONTRACTPRICE WHERE CONTRACTHEADERID = " + sHeader + sClause);
    q.Execute("DELETE FROM CONTRACTDISCOUNT WHERE CONTRACTHEADERID = " + sHeader + sClause);
    q.Execute("DELETE FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID= " + sHeader + sClause);
    {
      auto att = Lib::GetComponentAs<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment");
      // Document type 6 is the contract type, the same value the quotation code uses as kContract;
      // each line's attachments are deleted one call at a time.
      for (const Variant& v : lines.Data()) att->DeleteDocument(6, i_lHeaderId, Variant(v.ToLong()));
    }
    // The line rows are deleted last, after every row and attachment that refers to them.
    q.Execute("DELETE FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + sHeader + sClause);
    vResult = vQualifying;
  });
  return vResult;
}

}  // namespace ZeqoContractMTS
