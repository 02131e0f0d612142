// "ZeqoContractMTS.ContractLine": the write side of contract lines. This library holds the tier rule, which the
// contract queries call by member name to price a quantity from a line's break-ups; the maintenance operations
// stand in their slots and come with the line transactions.
#include "ZeqoContractMTS/ContractLine.h"

#include <memory>
#include <string>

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

namespace ZeqoContractMTS {

namespace {

using com::Variant;

// Members whose operations come with the line transactions answer so until then.
[[noreturn]] void NotImplemented(const char* member) { Lib::NotImplemented("ZeqoContractMTS.ContractLine", member); }

class ContractLine final : public IContractLine {
 public:
  ZEQO_CONTRACTLINE_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoContractMTS.ContractLine"; }
  ZEQO_DISPATCH_TABLE(ContractLine, ZEQO_CONTRACTLINE_MEMBERS)
};

int32_t ContractLine::CreateContractLine(int32_t, const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("CreateContractLine");
}

void ContractLine::UpdateContractLine(int32_t, const com::DictionaryPtr&, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdateContractLine");
}

Variant ContractLine::ActivateContractLines(int32_t, const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("ActivateContractLines");
}

Variant ContractLine::CreateCtrLineFromQtn(int32_t, int32_t, const com::DictionaryPtr&, Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("CreateCtrLineFromQtn");
}

int32_t ContractLine::GetMaxLineIdInHeader(int32_t, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("GetMaxLineIdInHeader");
}

Variant ContractLine::CopyContractLine(int32_t, const Variant&, bool, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("CopyContractLine");
}

void ContractLine::AddPriceBreakup(int32_t, int32_t, const Variant&, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("AddPriceBreakup");
}

void ContractLine::AddDiscountBreakup(int32_t, int32_t, const Variant&, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("AddDiscountBreakup");
}

void ContractLine::DeletePriceBreakups(int32_t, int32_t, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("DeletePriceBreakups");
}

void ContractLine::DeleteDiscountBreakups(int32_t, int32_t, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("DeleteDiscountBreakups");
}

void ContractLine::UpdatePriceBreakUps(int32_t, int32_t, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdatePriceBreakUps");
}

void ContractLine::UpdateDiscountBreakUps(int32_t, int32_t, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdateDiscountBreakUps");
}

void ContractLine::ChangeLineStatus(const Variant&, int32_t, const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("ChangeLineStatus");
}

Variant ContractLine::DeleteLines(int32_t, const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("DeleteLines");
}

Variant ContractLine::TerminateContractLines(int32_t, const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("TerminateContractLines");
}

Variant ContractLine::ImportActivityDetailsFromERP(int32_t, const std::string&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("ImportActivityDetailsFromERP");
}

Variant ContractLine::GetContractPriceDiscFromBreakup(int32_t i_lHeaderId, int32_t i_lLineId, double i_fQuantity,
                                                      int32_t i_nBreakuptype, int32_t i_nBreakUpKind) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run("ZeqoContractMTS.ContractLine", "GetContractPriceDiscFromBreakup", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    const bool bPrice = i_nBreakUpKind == EBreakupKind::PRICE;
    const bool bUpTo = i_nBreakuptype == EBreakupType::UPTO;
    ZeqoUtility::IString& oSql = q.Sql();
    oSql.Add(bPrice ? "SELECT * FROM CONTRACTPRICE " : "SELECT * FROM CONTRACTDISCOUNT ");
    oSql.Add(" WHERE CONTRACTHEADERID = ");
    oSql.Add(f.Long(i_lHeaderId));
    oSql.Add(" AND CONTRACTLINEID = ");
    oSql.Add(f.Long(i_lLineId));
    oSql.Add(bUpTo ? " ORDER BY QUANTITY ASC" : " ORDER BY QUANTITY DESC");

    q.Connection();
    // A client cursor keeps its rows once the connection is gone.
    auto rs = q.Open(oSql.Value(), Lib::Cursor::Static, true);
    q.ReleaseSql();
    rs->SetActiveConnection(Variant::Nothing());
    q.CloseConnection();

    Variant vResult;
    if (!rs->EOF_()) {
      com::SafeArray a = com::SafeArray::Vector(0, 1);
      const int32_t iQty = rs->FieldIndex(Variant("QUANTITY"));
      const int32_t iFirst = rs->FieldIndex(Variant(bPrice ? "PRICE" : "DISCPERC"));
      const int32_t iSecond = bPrice ? -1 : rs->FieldIndex(Variant("DISCAMOUNT"));
      while (!rs->EOF_()) {
        a.At(0) = rs->FieldValue(iFirst);
        if (!bPrice) a.At(1) = rs->FieldValue(iSecond);
        const double dTier = rs->FieldValue(iQty).ToDouble();
        if (bUpTo ? i_fQuantity <= dTier : dTier <= i_fQuantity) break;
        rs->MoveNext();
      }
      vResult = Variant(std::move(a));
    }
    return vResult;
  });
}

void ContractLine::UpdateCalledValues(int32_t, int32_t, const std::string&, double, double) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdateCalledValues");
}

void ContractLine::UpdateCalledValues21(int32_t, int32_t, const std::string&, double, double, const std::string&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdateCalledValues21");
}

void ContractLine::UpdateInvoicedValues(int32_t, int32_t, const std::string&, double, double) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdateInvoicedValues");
}

void ContractLine::UpdateInvoicedValues21(int32_t, int32_t, const std::string&, double, double, const std::string&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdateInvoicedValues21");
}

void ContractLine::InsertDeliverySchedule(int32_t, int32_t, com::Date, double) {
  ZEQO_CALL_SCOPE;
  NotImplemented("InsertDeliverySchedule");
}

void ContractLine::UpdateDeliverySchedule(int32_t, int32_t, const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdateDeliverySchedule");
}

void ContractLine::DeleteDeliverySchedule(int32_t, int32_t, const Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("DeleteDeliverySchedule");
}

}  // namespace

com::ObjectPtr NewContractLine() { return std::make_shared<ContractLine>(); }

}  // namespace ZeqoContractMTS
