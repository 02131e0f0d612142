// "ZeqoContractMTS.ContractLine": the write side of contract lines. This file holds the helpers its members
// share, the factory and the tier rule, which the contract queries also call by member name; the other member
// families are in ContractLine*.cpp.
#include "ZeqoContractMTS/ContractLine.h"

#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "ContractLineClass.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoUtility/String.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

// Answers whether CONTRACTLINE has a row with both the given header and line identifiers; the two
// identifier arrays pair each column name with its value by position.
bool LineExists(int32_t i_lHeaderId, int32_t i_lLineId) {
  return Lib::CheckIfExistsInTable("CONTRACTLINE", com::ArrayOf({"CONTRACTHEADERID", "CONTRACTLINEID"}),
                                   com::ArrayOf({Variant(i_lHeaderId), Variant(i_lLineId)}),
                                   com::ArrayOf({Variant(false), Variant(false)}));
}

// Builds only the FROM and WHERE tail over CONTRACTRESULT, so the caller puts its own SELECT list
// in front. The line and plant conditions are added only when given; a null plant pointer or an
// empty line identifier leaves that column out. The result type is always the last condition.
std::string ResultRowsFrom(int32_t i_lHeaderId, std::optional<int32_t> i_lLineId, const std::string* i_sPlant,
                           int32_t i_nResultType) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  std::string s = " FROM CONTRACTRESULT WHERE CONTRACTHEADERID = " + f.Long(i_lHeaderId);
  if (i_lLineId) s += " AND CONTRACTLINEID = " + f.Long(*i_lLineId);
  if (i_sPlant) s += " AND PLANTCODE = " + f.String(*i_sPlant);
  return s + " AND RESULTTYPE = " + f.Long(i_nResultType);
}

// Raises one alert for one buyer. The entry array spans indexes 0 to 10: notification kind, alert
// type, header, line, today's date, expiry and empty text, with slots 7 to 10 left NULL.
void RaiseThresholdAlert(ZeqoGeneral::IAlert& alert, const std::string& buyer, int32_t alertType,
                         int32_t i_lHeaderId, const Variant& line, const Variant& expiry) {
  com::SafeArray entry = com::SafeArray::Vector(0, 10);
  entry.At(0) = Variant(int32_t(ENotificationType::MAILANDWEBALERT));
  entry.At(1) = Variant(alertType);
  entry.At(2) = Variant(i_lHeaderId);
  entry.At(3) = line;
  entry.At(4) = Variant(com::Date::Today());
  entry.At(5) = expiry;
  entry.At(6) = Variant("");
  for (int i = 7; i <= 10; ++i) entry.At(i) = Variant::Null();
  auto alerts = com::Dictionary::New();
  alerts->Add(Variant(buyer), Variant(std::move(entry)));
  alert.RaiseAlerts(alerts);
}

// Gets the contract component that reads headers and lines; the copy and the bookings get header
// details and line lists through it.
std::shared_ptr<ZeqoContract::IContract> ContractReader() {
  return Lib::GetComponentAs<ZeqoContract::IContract>("ZeqoContract.Contract");
}

// Reads the price or discount tiers of one line and hands them to WalkTiers with the quantity and
// the breakup type. A price breakup reads CONTRACTPRICE; any other kind reads CONTRACTDISCOUNT.
Variant ContractLine::GetContractPriceDiscFromBreakup(int32_t i_lHeaderId, int32_t i_lLineId, double i_fQuantity,
                                                      int32_t i_nBreakuptype, int32_t i_nBreakUpKind) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run("ZeqoContractMTS.ContractLine", "GetContractPriceDiscFromBreakup", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    const bool bPrice = i_nBreakUpKind == EBreakupKind::PRICE;
    const bool bUpTo = i_nBreakuptype == EBreakupType::UPTO;
    // The pieces joined first and handed to the builder whole, as the price selection hands its text.
    std::string sText;
    sText.reserve(128);
    sText.append(bPrice ? "SELECT * FROM CONTRACTPRICE " : "SELECT * FROM CONTRACTDISCOUNT ");
    sText.append(" WHERE CONTRACTHEADERID = ");
    sText.append(f.Long(i_lHeaderId));
    sText.append(" AND CONTRACTLINEID = ");
    sText.append(f.Long(i_lLineId));
    // The sort order depends on the breakup type: ascending quantity for UPTO, descending for any
    // other type.
    sText.append(bUpTo ? " ORDER BY QUANTITY ASC" : " ORDER BY QUANTITY DESC");
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add(sText);

    q.Connection();
    // A client cursor keeps its rows once the connection is gone.
    auto rs = q.Open(oSql.Value(), Lib::Cursor::Static, true);
    q.ReleaseSql();
    // The recordset is detached and the connection closed before any row is read, so the
    // connection is not held while the rows are walked.
    rs->SetActiveConnection(Variant::Nothing());
    q.CloseConnection();

    // Each tier holds the quantity and the price, or the quantity, the discount percentage and
    // DISCAMOUNT. For prices the third value is left empty. The column indexes are looked up once,
    // before the loop, and not for each row. If there are no rows, the tier list stays empty.
    std::vector<Tier> tiers;
    if (!rs->EOF_()) {
      const int32_t iQty = rs->FieldIndex(Variant("QUANTITY"));
      const int32_t iFirst = rs->FieldIndex(Variant(bPrice ? "PRICE" : "DISCPERC"));
      const int32_t iSecond = bPrice ? -1 : rs->FieldIndex(Variant("DISCAMOUNT"));
      for (; !rs->EOF_(); rs->MoveNext())
        tiers.push_back({rs->FieldValue(iQty), rs->FieldValue(iFirst), bPrice ? Variant() : rs->FieldValue(iSecond)});
    }
    Variant vResult = WalkTiers(tiers.begin(), tiers.end(), i_fQuantity, bUpTo, bPrice);
    return vResult;
  });
}

ZEQO_DEFINE_DISPATCH(ContractLine, ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS)

com::ObjectPtr NewContractLine() { return std::make_shared<ContractLine>(); }

}  // namespace ZeqoContractMTS
