// The read operations of "ZeqoGeneralMTS.Attachment": chosen columns of one attachment, its stored name and
// creation date, counts, and the header and line attachments of a document with their folders.
#include <string>
#include <vector>

#include "AttachmentImpl.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneralMTS {

using com::Variant;

// Reads the attachment table: the chosen columns of one row (GetAttachmentProperties), on which
// GetFileName and GetCreationDate build, a count of a document's attachments, and a document's
// header and line attachments grouped with their physical folders. Each member runs its work
// through Lib::Query::Run under kClass and builds its statement with the thread's formatter. An
// optional header or line left out reads as 0 through OptLong, which drops or changes that
// member's condition.
Variant Attachment::GetAttachmentProperties(int32_t i_lAttachmentID, const Variant& i_aFieldName,
                                            const Variant& i_nObjectType, const Variant& i_lHeaderid,
                                            const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetAttachmentProperties", [&](Lib::Query& q) {
    const com::SafeArray& names = i_aFieldName.Arr();
    // Only the table's own columns reach the statement.
    for (int32_t i = names.LBound(); i <= names.UBound(); ++i) Lib::CheckColumnName("ATTACHMENT", names.At(i).ToString());
    const int32_t lHeader = OptLong(i_lHeaderid), lLine = OptLong(i_lLineid);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    sql.Add("SELECT ");
    for (int32_t i = names.LBound(); i <= names.UBound(); ++i) {
      if (i > names.LBound()) sql.Add(", ");
      sql.Add(names.At(i).ToString());
    }
    sql.Add(" FROM ATTACHMENT WHERE ATTACHMENTID=");
    sql.Add(f.Long(i_lAttachmentID));
    if (lHeader > 0) {
      sql.Add(" AND HEADERID=");
      sql.Add(f.Long(lHeader));
    }
    if (lLine > 0) {
      sql.Add(" AND LINEID=");
      sql.Add(f.Long(lLine));
    }
    if (lHeader > 0 || lLine > 0) {
      sql.Add(" AND OBJECTTYPE=");
      sql.Add(f.Long(OptLong(i_nObjectType)));
    }
    auto rs = q.Open(sql.Value(), Lib::Cursor::ForwardOnly, false, 1);
    // With no row the result stays empty rather than an array; GetFileName turns that into a
    // subscript error, GetCreationDate into an empty date.
    Variant vResult;
    if (!rs->EOF_()) {
      com::SafeArray a = com::SafeArray::Vector(0, names.UBound());
      for (int32_t i = 0; i <= names.UBound(); ++i) a.At(i) = rs->Collect(names.At(i));
      vResult = Variant(std::move(a));
    }
    return vResult;
  });
}

std::string Attachment::GetFileName(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                    const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetFileName", [&](Lib::Query&) {
    // A missing line becomes 0 here, so the LINEID condition is left out and the name is found by
    // identifier, header and type.
    Variant v = GetAttachmentProperties(i_lAttachmentID, com::ArrayOf({"FILENAME"}), Variant(i_nObjectType),
                                        Variant(i_lHeaderid), Variant(OptLong(i_lLineid)));
    if (!v.IsArray()) com::Raise(com::err::Subscript);  // no row: nothing to index
    return v.Arr().At(0).ToString();
  });
}

com::Date Attachment::GetCreationDate(int32_t i_lAttachmentID) {
  return Lib::Query::Run(kClass, "GetCreationDate", [&](Lib::Query&) {
    Variant v =
        GetAttachmentProperties(i_lAttachmentID, com::ArrayOf({"CREATEDON"}), Variant(0), Variant(0), Variant(0));
    if (!v.IsArray()) return com::Date{};
    return v.Arr().At(0).ToDate();
  });
}

int32_t Attachment::GetAttachmentCount(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_lLineid,
                                       const Variant& i_aAttachmentTypes, const Variant& i_bInternal) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetAttachmentCount", [&](Lib::Query& q) {
    const int32_t lLine = OptLong(i_lLineid);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    sql.Add("SELECT COUNT(ATTACHMENTID) FROM ATTACHMENT WHERE");
    sql.Add(" OBJECTTYPE=");
    sql.Add(f.Long(i_nObjectType));
    sql.Add(" AND HEADERID=");
    sql.Add(f.Long(i_lHeaderid));
    // A line of 0 or less, or none, counts only the header's own attachments (LINEID IS NULL).
    if (lLine <= 0) {
      sql.Add(" AND LINEID IS NULL ");
    } else {
      sql.Add(" AND LINEID=");
      sql.Add(f.Long(lLine));
    }
    if (!i_aAttachmentTypes.IsMissing() && i_aAttachmentTypes.IsArray()) {
      const com::SafeArray& types = i_aAttachmentTypes.Arr();
      // Attachments without a type code are counted whatever types are given; codes "A" and "B"
      // add "AND (ATTACHMENTTYPECODE IN ( A,B) OR ATTACHMENTTYPECODE IS NULL)" with each code
      // formatted as a string.
      sql.Add(" AND (ATTACHMENTTYPECODE IN ( ");
      for (int32_t i = types.LBound(); i <= types.UBound(); ++i) {
        if (i > types.LBound()) sql.Add(",");
        sql.Add(f.String(types.At(i).ToString()));
      }
      sql.Add(") OR ATTACHMENTTYPECODE IS NULL)");
    }
    if (!i_bInternal.IsMissing()) {
      sql.Add(" AND INTERNAL=");
      // A Null flag counts as false (INTERNAL=0); a missing one counts both kinds.
      sql.Add(!i_bInternal.IsNull() && i_bInternal.ToBool() ? "1" : "0");
    }
    return q.Open(sql.Value(), Lib::Cursor::ForwardOnly)->FieldValue(0).ToLong();
  });
}

com::DictionaryPtr Attachment::GetHeaderLineAttachments(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetHeaderLineAttachments", [&](Lib::Query& q) -> com::DictionaryPtr {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    sql.Add("SELECT ATTACHMENTID, LINEID, FILENAME,ATTACHMENTTYPECODE,INTERNAL");
    sql.Add(" FROM ATTACHMENT WHERE HEADERID = ");
    sql.Add(f.Long(i_lHeaderid));
    sql.Add(" AND OBJECTTYPE = ");
    sql.Add(std::to_string(i_nObjectType));
    // The given line's attachments and the header's own are read in one statement.
    sql.Add(" AND (LINEID = ");
    sql.Add(f.Long(i_lLineid));
    sql.Add(" OR LINEID IS NULL)");
    auto rs = q.Open(sql.Value(), Lib::Cursor::ForwardOnly);
    std::vector<std::vector<Variant>> rows;
    while (!rs->EOF_()) {
      rows.push_back({rs->FieldValue(0), rs->FieldValue(1), rs->FieldValue(2), rs->FieldValue(3), rs->FieldValue(4)});
      rs->MoveNext();
    }
    // Every row is held in memory and the recordset and connection are closed before the per-row
    // folder lookups below.
    q.CloseRecordset();
    q.CloseConnection();
    // A document without attachments gives no dictionary at all, not an empty one.
    if (rows.empty()) return nullptr;

    auto oDic = com::Dictionary::New();
    std::string sInstall = InstallDirectory();
    if (!sInstall.empty() && sInstall.back() != kPathSeparator) sInstall += kPathSeparator;
    const int32_t n = static_cast<int32_t>(rows.size());
    // Both tables are sized for every row because the split is not known yet, then cut to the rows
    // filled: 3 rows with 1 header row leave header at last index 0 and line at last index 1.
    com::SafeArray header = com::SafeArray::Matrix(4, n), line = com::SafeArray::Matrix(4, n);
    int32_t nHeader = 0, nLine = 0;
    for (const auto& r : rows) {
      const bool bHeader = r[1].IsNull();
      com::SafeArray& a = bHeader ? header : line;
      const int32_t row = bHeader ? nHeader++ : nLine++;
      a.At(0, row) = r[2];
      a.At(1, row) = Variant(sInstall + ToPhysical(GetAttachmentDir(i_nObjectType, i_lHeaderid, r[0].ToLong(), false,
                                                                    Variant(bHeader ? 0 : i_lLineid))));
      a.At(2, row) = r[3];
      a.At(3, row) = r[4];
    }
    // Each key is added only when it has at least one row, so a caller finds either key missing.
    if (nHeader > 0) {
      header.RedimPreserve(nHeader - 1);
      oDic->Add(Variant("HEADERATTACHMENTS"), Variant(std::move(header)));
    }
    if (nLine > 0) {
      line.RedimPreserve(nLine - 1);
      oDic->Add(Variant("LINEATTACHMENTS"), Variant(std::move(line)));
    }
    return oDic;
  });
}

}  // namespace ZeqoGeneralMTS
