// The export, activity and plant queries of "ZeqoContract.Contract": lines to export, result rows by line,
// plants of a contract and their activity sums, active contracts by plant.
#include "ContractClass.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Text.h"
#include "ZeqoUtility/String.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoContract {

// The buyer's employee number: a number when the directory gives numeric text, else 0. A buyer that the
// directory cannot bind (or a header without buyer) counts as 0, so one departed buyer does not stop the list.
int32_t Contract::EmployeeNumber(const Variant& buyer) {
  // A Null buyer never reaches the directory and counts as 0.
  if (buyer.IsNull()) return 0;
  // The directory is asked with the buyer's value as text, and an empty object (a buyer it cannot
  // bind) gives 0 instead of an error.
  ObjectPtr oUser = Lib::GetUserObject(buyer.ToString());
  if (!oUser) return 0;
  // The property is read as text first, so a blank or non-numeric value gives 0 rather than a
  // conversion error, while numeric text such as "1042" gives 1042.
  Variant v(com::GetProperty(oUser, "EmployeeNumber").ToString());
  return v.LooksNumeric() && !com::Trim(v.Str()).empty() ? v.ToLong() : 0;
}

DictionaryPtr Contract::GetValidContractLinesForExport(int32_t i_lContractId, const Variant& i_aFields) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetValidContractLinesForExport", [&](Lib::Query& q) -> DictionaryPtr {
    // Every caller name is checked against CONTRACTLINE's columns before any of them is joined
    // into the statement text.
    NameList n = ReadNames(i_aFields);
    CheckColumns("CONTRACTLINE", n);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add(" SELECT CONTRACTLINEID, ");
    oSql.Add(n.Join(" , "));
    oSql.Add(" FROM CONTRACTLINE WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lContractId));
    oSql.Add(" AND LINESTATUS <> ");
    // Lines whose LINESTATUS is 30 are left out of the export.
    oSql.Add("30");
    auto oDic = com::Dictionary::New();
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    // Each line's row is stored under its CONTRACTLINEID in an array from 0 to the names' upper
    // bound, each name at its own index; names bounded 1 to 2 give cells 0 to 2, with cell 0 left
    // Empty.
    AddRowsByKey(rs, n, "CONTRACTLINEID", *oDic);
    // An empty result raises NoLinesToExport instead of returning an empty dictionary.
    if (oDic->Count() == 0) Lib::RaiseProductError(EProductError::NoLinesToExport);
    return oDic;
  });
}

DictionaryPtr Contract::GetExportContractDetails(int32_t i_lContractId, int32_t i_nResultType, const Variant& i_aFields,
                                                 const Variant& i_lContractLineId, const Variant& i_sPlant) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetExportContractDetails", [&](Lib::Query& q) -> DictionaryPtr {
    // The filters are tested after conversion, so a missing argument, a line id of 0 or an empty
    // plant text all leave that filter out.
    const int32_t lLine = i_lContractLineId.IsMissing() ? 0 : i_lContractLineId.ToLong();
    const std::string sPlant = i_sPlant.IsMissing() ? std::string() : i_sPlant.ToString();
    NameList n = ReadNames(i_aFields);
    CheckColumns("CONTRACTRESULT", n);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add(" SELECT CONTRACTLINEID, ");
    oSql.Add(n.Join(" , "));
    oSql.Add(" FROM CONTRACTRESULT WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lContractId));
    if (lLine != 0) {
      oSql.Add(" AND CONTRACTLINEID = ");
      oSql.Add(f.Long(lLine));
    }
    if (!sPlant.empty()) {
      oSql.Add(" AND PLANTCODE = ");
      oSql.Add(f.String(sPlant));
    }
    oSql.Add(" AND RESULTTYPE = ");
    oSql.Add(f.Long(i_nResultType));
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    auto oDic = com::Dictionary::New();
    std::vector<int32_t> idx;
    // The named fields are looked up once, before the loop; a name the result lacks fails here
    // through FieldIndex.
    for (const auto& name : n.names) idx.push_back(rs->FieldIndex(Variant(name)));
    const int32_t iLine = IndexOf(rs, "CONTRACTLINEID");
    // Each line's rows, wherever they stand in the result, in the order in which they arrive.
    std::vector<std::pair<int32_t, std::vector<std::vector<Variant>>>> lines;
    // Maps a line id to its slot in lines, so rows of one line that arrive between other lines'
    // rows still join one group, and groups keep the order in which each line was first seen.
    std::unordered_map<int32_t, size_t> where;
    size_t rowCount = 0;
    while (!rs->EOF_()) {
      const int32_t lKey = rs->FieldValue(iLine).ToLong();
      auto it = where.find(lKey);
      if (it == where.end()) {
        it = where.emplace(lKey, lines.size()).first;
        lines.emplace_back(lKey, std::vector<std::vector<Variant>>{});
      }
      std::vector<Variant> r;
      // Null becomes "" here, so no cell of the export holds Null.
      for (int32_t i : idx) r.push_back(NullAsText(rs->FieldValue(i)));
      lines[it->second].second.push_back(std::move(r));
      ++rowCount;
      rs->MoveNext();
    }
    // The cell check runs once, after all rows are read, on the total row count of every line; a
    // lower bound of 1 with 2,000,000 rows exceeds 2^20 / 1 and raises 9 before any array is
    // sized.
    CheckUnnamedCells(n, static_cast<int64_t>(rowCount));
    for (auto& [lKey, rows] : lines) {
      // The first dimension holds the fields at their own indexes, and the second holds the line's
      // rows in arrival order.
      SafeArray a(std::vector<SafeArray::Bound>{{0, n.ubound + 1}, {0, static_cast<int32_t>(rows.size())}});
      for (size_t r = 0; r < rows.size(); ++r)
        for (size_t k = 0; k < idx.size(); ++k)
          a.At(n.lbound + static_cast<int32_t>(k), static_cast<int32_t>(r)) = std::move(rows[r][k]);
      // The keys are the line ids as numbers, in first-seen order.
      oDic->Add(Variant(lKey), Variant(std::move(a)));
    }
    return oDic;
  });
}

DictionaryPtr Contract::GetAllContractPlantsDetails(int32_t i_lContractId, const Variant& i_aFields,
                                                    int32_t i_lResultType) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetAllContractPlantsDetails", [&](Lib::Query& q) -> DictionaryPtr {
    NameList n = ReadNames(i_aFields);
    CheckColumns("CONTRACTRESULT", n);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    // Only the first line id of this result type is used: the plants are then read from that
    // single line.
    oSql.Add(" SELECT CONTRACTLINEID FROM CONTRACTRESULT WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lContractId));
    oSql.Add(" AND RESULTTYPE = ");
    oSql.Add(f.Long(i_lResultType));
    q.Connection();
    auto rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false, 1);
    int32_t lLine = 0;
    // An empty first result leaves lLine at 0, and the second statement then filters on
    // CONTRACTLINEID = 0.
    if (!rs->EOF_()) lLine = rs->FieldValue(IndexOf(rs, "CONTRACTLINEID")).ToLong();
    // The first recordset is closed and the builder emptied before the second statement is
    // written. Without Reset, the second SELECT would be appended to the first one's text.
    q.CloseRecordset();
    oSql.Reset();
    oSql.Add(" SELECT PLANTCODE, ");
    oSql.Add(n.Join(" , "));
    oSql.Add(" FROM CONTRACTRESULT WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lContractId));
    oSql.Add(" AND CONTRACTLINEID = ");
    oSql.Add(f.Long(lLine));
    oSql.Add(" AND RESULTTYPE = ");
    oSql.Add(f.Long(i_lResultType));
    rs = q.Open(oSql.Value(), Cursor::ForwardOnly, false);
    auto oDic = com::Dictionary::New();
    AddRowsByKey(rs, n, "PLANTCODE", *oDic);
    return oDic;
  });
}

DictionaryPtr Contract::GetSumOfActivityDetailsbyPlant(int32_t i_lContractId, int32_t i_lResultType) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetSumOfActivityDetailsByPlant", [&](Lib::Query& q) -> DictionaryPtr {
    // Only the keys of the nested call's dictionary are used: the plant codes of the contract for
    // i_lResultType.
    DictionaryPtr oPlants =
        GetAllContractPlantsDetails(i_lContractId, com::ArrayOf({Variant("PLANTCODE")}), i_lResultType);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add(" SELECT SUM(CALLEDAMOUNT)CALLAMOUNT, SUM(INVOICEDAMOUNT)INVOICEAMOUNT ");
    oSql.Add(" FROM CONTRACTRESULT WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lContractId));
    oSql.Add(" AND RESULTTYPE = ");
    // The sums always come from ERP results; i_lResultType only chooses which plants are listed.
    oSql.Add(f.Long(EContractResultType::ERP));
    // The shared text is kept as a string, so each plant only appends its own PLANTCODE filter.
    const std::string sBase = oSql.Value();
    q.Connection();
    auto oDic = com::Dictionary::New();
    for (const auto& e : com::Deref(oPlants).Entries()) {
      auto rs = q.Open(sBase + " AND PLANTCODE = " + f.String(e.key.ToString()), Cursor::ForwardOnly, false);
      // A plant whose statement returns no row gets no entry.
      if (!rs->EOF_())
        oDic->Add(e.key, com::ArrayOf({rs->FieldValue(IndexOf(rs, kActivitySums[0])),
                                       rs->FieldValue(IndexOf(rs, kActivitySums[1]))}));
    }
    return oDic;
  });
}

DictionaryPtr Contract::GetActiveContractsWithPlants() {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetActiveContractsWithPlants", [&](Lib::Query& q) -> DictionaryPtr {
    // HEADERSTATUS 25 and ERP results only; the ORDER BY on PLANTCODE lets the loop below group a
    // plant's rows as consecutive runs.
    const std::string sSql =
        std::string("SELECT HEADER.CONTRACTHEADERID, HEADER.BUYERID, RESULT.PLANTCODE, RESULT.RESULTDOCNO ") +
        "FROM CONTRACTHEADER AS HEADER " + "INNER JOIN CONTRACTRESULT AS RESULT " +
        "ON HEADER.CONTRACTHEADERID = RESULT.CONTRACTHEADERID " + "WHERE HEADER.HEADERSTATUS=25 " +
        "AND RESULT.RESULTTYPE=" + std::to_string(EContractResultType::ERP) + " " + "ORDER BY RESULT.PLANTCODE ASC";
    q.Connection();
    // The recordset is detached, so its rows stay readable after the connection closes, including
    // during the directory lookup made for each buyer.
    auto rs = q.OpenDetached(sSql, Cursor::ForwardOnly);
    q.CloseConnection();
    // With no rows the pointer stays null and is returned as is, not as an empty dictionary.
    DictionaryPtr oDic;
    if (!rs->EOF_()) {
      oDic = com::Dictionary::New();
      const int32_t iHeader = IndexOf(rs, "CONTRACTHEADERID"), iBuyer = IndexOf(rs, "BUYERID"),
                    iPlant = IndexOf(rs, "PLANTCODE"), iDoc = IndexOf(rs, "RESULTDOCNO");
      std::vector<std::vector<Variant>> group;
      std::string sPlant;
      auto addGroup = [&] {
        // There are three cells per row (header id, buyer's employee number, result document
        // number), with one row per contract line of the plant.
        SafeArray a = SafeArray::Matrix(3, static_cast<int32_t>(group.size()));
        for (size_t r = 0; r < group.size(); ++r)
          for (int32_t c = 0; c < 3; ++c)
            a.At(c, static_cast<int32_t>(r)) = std::move(group[r][static_cast<size_t>(c)]);
        oDic->Add(Variant(sPlant), Variant(std::move(a)));
        group.clear();
      };
      while (!rs->EOF_()) {
        const std::string sRowPlant = rs->FieldValue(iPlant).ToString();
        // A new plant is found by case-insensitive comparison. Since sPlant takes each row's
        // spelling, a group is keyed by the spelling of its last row.
        if (!group.empty() && !Lib::SameText(sRowPlant, sPlant)) addGroup();
        group.push_back(
            {rs->FieldValue(iHeader), Variant(EmployeeNumber(rs->FieldValue(iBuyer))), rs->FieldValue(iDoc)});
        sPlant = sRowPlant;
        rs->MoveNext();
      }
      // The last group is added after the loop, because inside it a group is added only when the
      // plant changes; it is never empty, as the loop ran at least once.
      addGroup();
    }
    return oDic;
  });
}

}  // namespace ZeqoContract
