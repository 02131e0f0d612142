// The record readers of "ZeqoContract.Contract": headers and lines, lines of a header and of a product,
// break-ups, a partner's draft contracts, user data, several headers at once.
#include "ContractClass.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ZeqoUtility/String.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContract {

// Reads one CONTRACTHEADER row by its id through ReadOneRecord, so a missing i_aFieldNames selects
// every column and an id with no row yields an empty dictionary.
DictionaryPtr Contract::GetContractHeaderDetails(int32_t i_lContractHeaderId, const Variant& i_aFieldNames) {
  ZEQO_CALL_SCOPE;
  return ReadOneRecord("GetContractHeaderDetails", "CONTRACTHEADER", i_aFieldNames, [&](const Lib::SqlFormatter& f) {
    return " FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + f.Long(i_lContractHeaderId);
  });
}

bool Contract::IsLinePresent(int32_t i_lContractHeaderId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "IsLinePresent", [&](Lib::Query&) {
    // True when at least one CONTRACTLINE row carries this header id, as reported by
    // CheckIfExistsInTable for the single column, value and flag arrays passed in matching
    // positions.
    return Lib::CheckIfExistsInTable("CONTRACTLINE", com::ArrayOf({Variant("CONTRACTHEADERID")}),
                                     com::ArrayOf({Variant(i_lContractHeaderId)}), com::ArrayOf({Variant(false)}));
  });
}

// Same path as GetContractHeaderDetails, but the row is keyed by both header id and line id, so a
// line id under another header finds nothing.
DictionaryPtr Contract::GetContractLineDetails(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                               const Variant& i_aFieldNames) {
  ZEQO_CALL_SCOPE;
  return ReadOneRecord("GetContractLineDetails", "CONTRACTLINE", i_aFieldNames, [&](const Lib::SqlFormatter& f) {
    return " FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + f.Long(i_lContractHeaderId) +
           " AND CONTRACTLINEID = " + f.Long(i_lContractLineId);
  });
}

// Shared single-row reader: the caller supplies the method name for error reporting, the table
// used to validate names, and a callback that returns the FROM/WHERE part built with the thread's
// formatter; only the first returned row is turned into a name-to-value dictionary.
DictionaryPtr Contract::ReadOneRecord(const char* method, const char* table, const Variant& i_aFieldNames,
                                      const std::function<std::string(const Lib::SqlFormatter&)>& where) {
  return Lib::Query::Run(kClass, method, [&](Lib::Query& q) -> DictionaryPtr {
    auto oDic = com::Dictionary::New();
    // A missing field list means "SELECT *", and the dictionary then takes its keys from the
    // recordset's own field names.
    const bool bNamed = !i_aFieldNames.IsMissing();
    NameList n;
    if (bNamed) {
      n = ReadNames(i_aFieldNames);
      // Requested names are checked against the table's columns before they are joined into the
      // SQL text.
      CheckColumns(table, n);
    }
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add(bNamed ? "SELECT " + n.Join(",") : std::string("SELECT *"));
    oSql.Add(where(f));
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    // Only the first row is read; with no row the dictionary comes back empty rather than null.
    if (!rs->EOF_()) {
      for (int32_t i = 0; i < rs->FieldCount(); ++i) {
        // Field i matches requested name i because the SELECT list keeps the caller's order; for
        // example, names {"TITLE","MINAMOUNT"} give keys TITLE and MINAMOUNT, and any field past
        // the list falls back to its recordset name.
        Variant key(bNamed && static_cast<size_t>(i) < n.names.size() ? n.names[static_cast<size_t>(i)]
                                                                      : rs->FieldAt(i).name);
        oDic->Add(key, NullAsText(rs->FieldValue(i)));
      }
    }
    return oDic;
  });
}

// Returns null when the names are not an array or join to blank text; otherwise returns a
// dictionary keyed by CONTRACTLINEID whose value is an array of the requested fields, in order,
// starting at the names' lower bound.
DictionaryPtr Contract::GetAllLinesFromHeader(int32_t i_lHeaderID, const Variant& i_aFieldNames) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetAllLinesFromHeader", [&](Lib::Query& q) -> DictionaryPtr {
    if (!i_aFieldNames.IsArray()) return nullptr;
    NameList n = ReadNames(i_aFieldNames);
    if (com::Trim(n.Join(",")).empty()) return nullptr;
    CheckColumns("CONTRACTLINE", n);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    // CONTRACTLINEID is always selected ahead of the requested names, so the key column is present
    // even when the caller did not ask for it.
    oSql.Add("SELECT CONTRACTLINEID, ");
    oSql.Add(n.Join(","));
    oSql.Add(" FROM CONTRACTLINE WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lHeaderID));
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    auto oDic = com::Dictionary::New();
    SafeArray row = NameRow(n);
    std::vector<int32_t> idx;
    // Field positions are resolved by name once, before the row loop, so each row is read by
    // index.
    for (const auto& name : n.names) idx.push_back(rs->FieldIndex(Variant(name)));
    const int32_t iLine = IndexOf(rs, "CONTRACTLINEID");
    for (int64_t rows = 1; !rs->EOF_(); ++rows) {
      // rows counts from 1 and is passed to CheckUnnamedCells with the name list on every row
      // before any cell is written.
      CheckUnnamedCells(n, rows);
      for (size_t k = 0; k < idx.size(); ++k)
        row.At(n.lbound + static_cast<int32_t>(k)) = NullAsText(rs->FieldValue(idx[k]));
      // The line id is converted with ToLong so keys are numeric, not the raw field value.
      oDic->Add(Variant(rs->FieldValue(iLine).ToLong()), Variant(row));
      rs->MoveNext();
    }
    return oDic;
  });
}

// Joins each line of the product to its header and keeps lines whose LINESTATUS is 25. The rows
// are ordered by partner, header and line. The result is a two-dimensional array of rows by
// requested names, or an empty Variant when nothing matches.
Variant Contract::GetActiveContractFieldsperSupplier(int32_t i_lProductId, const Variant& i_aLineFieldNames) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetActiveContractFieldsperSupplier", [&](Lib::Query& q) -> Variant {
    Variant vResult;
    // The three header columns are named exactly; every other name must be a line column. The names are
    // checked before anything reaches the database.
    NameList n = ReadNames(i_aLineFieldNames);
    // Only these three names are taken from CONTRACTHEADER; every other name is qualified with
    // CONTRACTLINE.
    auto fromHeader = [](const std::string& name) {
      return name == "BUSINESSPARTNERID" || name == "CONTRACTHEADERID" || name == "CURRENCYCODE";
    };
    for (const auto& name : n.names)
      if (!fromHeader(name)) Lib::CheckColumnName("CONTRACTLINE", name);
    q.Connection();
    ZeqoUtility::IString& oSql = q.Sql();
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    oSql.Add(" SELECT ");
    // For example, names {"CURRENCYCODE","QUANTITY"} produce " SELECT
    // CONTRACTHEADER.CURRENCYCODE, CONTRACTLINE.QUANTITY", with a comma only between names.
    for (size_t k = 0; k < n.names.size(); ++k) {
      const std::string& name = n.names[k];
      oSql.Add(fromHeader(name) ? " CONTRACTHEADER." : " CONTRACTLINE.");
      oSql.Add(name);
      if (k + 1 < n.names.size()) oSql.Add(",");
    }
    oSql.Add(" FROM CONTRACTLINE, CONTRACTHEADER ");
    oSql.Add(" WHERE CONTRACTLINE.PRODID = ");
    oSql.Add(f.Long(i_lProductId));
    oSql.Add(" AND CONTRACTLINE.CONTRACTHEADERID = ");
    oSql.Add(" CONTRACTHEADER.CONTRACTHEADERID");
    oSql.Add(" AND CONTRACTLINE.LINESTATUS = ");
    oSql.Add("25");
    oSql.Add(" ORDER BY CONTRACTHEADER.BUSINESSPARTNERID, ");
    oSql.Add(" CONTRACTHEADER.CONTRACTHEADERID, CONTRACTLINE.CONTRACTLINEID");
    // A keyset cursor is used here because the array is sized from RecordCount before any row is
    // read.
    auto rs = q.Open(oSql.Value(), Cursor::Keyset, false);
    // BOF and EOF both true means an empty result, so vResult stays an empty Variant.
    if (!(rs->BOF() && rs->EOF_())) {
      const int32_t count = rs->RecordCount();
      CheckUnnamedCells(n, count);
      SafeArray a(std::vector<SafeArray::Bound>{{0, count}, {0, n.ubound + 1}});
      std::vector<int32_t> idx;
      for (const auto& name : n.names) idx.push_back(rs->FieldIndex(Variant(name)));
      // The loop stops at the counted rows or at EOF, whichever comes first.
      for (int32_t r = 0; r < count && !rs->EOF_(); ++r) {
        for (size_t k = 0; k < idx.size(); ++k) {
          Variant v = rs->FieldValue(idx[k]);
          // NULL fields are skipped, so those cells keep whatever the new array holds by default
          // instead of a converted value.
          if (!v.IsNull()) a.At(r, n.lbound + static_cast<int32_t>(k)) = std::move(v);
        }
        rs->MoveNext();
      }
      vResult = Variant(std::move(a));
    }
    return vResult;
  });
}

// Reads CONTRACTPRICE when the type equals EBreakupKind::PRICE and CONTRACTDISCOUNT for any other
// value, ordered by QUANTITY.
Variant Contract::GetPriceDiscountBreakups(int32_t i_lHeaderID, int32_t i_lLineId, int32_t i_nBreakUpType) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetPriceDiscountBreakups", [&](Lib::Query& q) -> Variant {
    const bool bPrice = i_nBreakUpType == EBreakupKind::PRICE;
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add(bPrice ? "SELECT * FROM CONTRACTPRICE WHERE CONTRACTHEADERID = "
                    : "SELECT * FROM CONTRACTDISCOUNT WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lHeaderID));
    oSql.Add(" AND CONTRACTLINEID = ");
    oSql.Add(f.Long(i_lLineId));
    oSql.Add(" ORDER BY QUANTITY");
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    Variant vResult;
    if (!rs->EOF_()) {
      // The row count of a forward-only cursor is known only once the rows are read.
      std::vector<std::vector<Variant>> rows;
      std::vector<int32_t> idx;
      // The column set, and so the array height, comes from kPriceBreakupFields or
      // kDiscountBreakupFields.
      if (bPrice)
        for (const char* field : kPriceBreakupFields) idx.push_back(IndexOf(rs, field));
      else
        for (const char* field : kDiscountBreakupFields) idx.push_back(IndexOf(rs, field));
      while (!rs->EOF_()) {
        std::vector<Variant> r;
        for (int32_t i : idx) r.push_back(rs->FieldValue(i));
        rows.push_back(std::move(r));
        rs->MoveNext();
      }
      // The matrix is column-major: field c of breakup r lands at (c, r); for example, 3 breakups
      // of 4 fields give a 4-by-3 array.
      SafeArray a = SafeArray::Matrix(static_cast<int32_t>(idx.size()), static_cast<int32_t>(rows.size()));
      for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < idx.size(); ++c) a.At(static_cast<int32_t>(c), static_cast<int32_t>(r)) = rows[r][c];
      vResult = Variant(std::move(a));
    }
    return vResult;
  });
}

// Lists one partner's headers in one category with HEADERSTATUS 5 for the given buyer, as rows of
// the kPartnerContractFields columns.
Variant Contract::GetAllContractsPerBPAndCatgCode(int32_t i_lBPId, int32_t i_lCatgId, const std::string& i_sBuyerId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetAllContractsPerBPAndCatgCode", [&](Lib::Query& q) -> Variant {
    Variant vResult;
    // Both ids must be positive; otherwise no query runs and an empty Variant is returned.
    if (!(i_lBPId > 0 && i_lCatgId > 0)) return vResult;
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add(" SELECT CONTRACTHEADERID,TITLE,EFFECTIVEDATE");
    oSql.Add(" , EXPIRYDATE FROM CONTRACTHEADER");
    oSql.Add(" WHERE BUSINESSPARTNERID = ");
    oSql.Add(f.Long(i_lBPId));
    oSql.Add(" AND CATEGORYID = ");
    oSql.Add(f.Long(i_lCatgId));
    oSql.Add(" AND HEADERSTATUS = ");
    oSql.Add("5");
    oSql.Add(" AND BUYERID = ");
    // The buyer id goes through the formatter's Text quoting, while the numeric ids go through
    // Long.
    oSql.Add(f.Text(i_sBuyerId));
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::Keyset, false);
    if (!(rs->BOF() && rs->EOF_())) {
      const int32_t count = rs->RecordCount();
      constexpr int32_t kFields = static_cast<int32_t>(kPartnerContractFields.size());
      // Unlike the breakups, this matrix is row-major: header r, field c sits at (r, c).
      SafeArray a = SafeArray::Matrix(count, kFields);
      int32_t idx[kFields];
      for (int32_t c = 0; c < kFields; ++c) idx[c] = IndexOf(rs, kPartnerContractFields[static_cast<size_t>(c)]);
      for (int32_t r = 0; r < count && !rs->EOF_(); ++r) {
        for (int32_t c = 0; c < kFields; ++c) a.At(r, c) = rs->FieldValue(idx[c]);
        rs->MoveNext();
      }
      vResult = Variant(std::move(a));
    }
    return vResult;
  });
}

// Builds a dictionary keyed by ATTRIBUTECODE; each value is a three-item array of the
// kUserDataEntry columns in order, with NULLs passed through NullAsText.
DictionaryPtr Contract::GetContractUserData(int32_t i_lHeaderID, int32_t i_lLineId, const Variant& i_sAttCode) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetContractUserData", [&](Lib::Query& q) -> DictionaryPtr {
    q.Connection();
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add("SELECT * FROM CONTRACTUSERDATA WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lHeaderID));
    oSql.Add(" AND CONTRACTLINEID = ");
    oSql.Add(f.Long(i_lLineId));
    // Without an attribute code, every user-data row of the header and line is returned; with one,
    // at most the rows for that code are returned.
    if (!i_sAttCode.IsMissing()) {
      oSql.Add(" AND ATTRIBUTECODE = ");
      oSql.Add(f.Text(i_sAttCode.ToString()));
    }
    auto oDic = com::Dictionary::New();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    const int32_t iCode = IndexOf(rs, "ATTRIBUTECODE"), iUnit = IndexOf(rs, kUserDataEntry[0]),
                  iValue = IndexOf(rs, kUserDataEntry[1]), iText = IndexOf(rs, kUserDataEntry[2]);
    while (!rs->EOF_()) {
      oDic->Add(rs->FieldValue(iCode),
                com::ArrayOf({NullAsText(rs->FieldValue(iUnit)), NullAsText(rs->FieldValue(iValue)),
                              NullAsText(rs->FieldValue(iText))}));
      rs->MoveNext();
    }
    return oDic;
  });
}

// Reads the validated columns for a list of header ids in one IN query and returns them grouped by
// CONTRACTHEADERID through AddRowsByKey.
DictionaryPtr Contract::getMultipleContractHeaderFields(const Variant& i_aContractHeaderIds,
                                                        const Variant& i_aFieldNames) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "getMultipleContractHeaderFields", [&](Lib::Query& q) -> DictionaryPtr {
    NameList n = ReadNames(i_aFieldNames);
    CheckColumns("CONTRACTHEADER", n);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    const std::string sSql = "SELECT CONTRACTHEADERID," + n.Join(",") + " FROM CONTRACTHEADER WHERE" +
                             " CONTRACTHEADERID IN (" + LongList(f, i_aContractHeaderIds) + ")";
    q.Connection();
    auto rs = q.Open(sSql, Cursor::ForwardOnly, true);
    auto oDic = com::Dictionary::New();
    // AddRowsByKey runs only when RecordCount is positive, so no match leaves the dictionary
    // empty.
    if (rs->RecordCount() > 0) AddRowsByKey(rs, n, "CONTRACTHEADERID", *oDic);
    return oDic;
  });
}

DictionaryPtr Contract::GetContractHdrLineAttachments(int32_t i_lContractHeaderId, int32_t i_lContractLineId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetContractHdrLineAttachments", [&](Lib::Query&) {
    // No SQL is built here; the request is passed to the attachment component with the Contract
    // document type and both ids.
    auto oAttachment = Lib::GetComponentAs<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment");
    return oAttachment->GetHeaderLineAttachments(EDocumentType::Contract, i_lContractHeaderId, i_lContractLineId);
  });
}

}  // namespace ZeqoContract
