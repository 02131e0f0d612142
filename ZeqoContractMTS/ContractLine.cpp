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
  int32_t CreateContractLine(int32_t, const com::DictionaryPtr&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("CreateContractLine");
  }
  void UpdateContractLine(int32_t, const com::DictionaryPtr&, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("UpdateContractLine");
  }
  Variant ActivateContractLines(int32_t, const Variant&, Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("ActivateContractLines");
  }
  Variant CreateCtrLineFromQtn(int32_t, int32_t, const com::DictionaryPtr&, Variant&, Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("CreateCtrLineFromQtn");
  }
  int32_t GetMaxLineIdInHeader(int32_t, Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("GetMaxLineIdInHeader");
  }
  Variant CopyContractLine(int32_t, const Variant&, bool, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("CopyContractLine");
  }
  void AddPriceBreakup(int32_t, int32_t, const Variant&, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("AddPriceBreakup");
  }
  void AddDiscountBreakup(int32_t, int32_t, const Variant&, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("AddDiscountBreakup");
  }
  void DeletePriceBreakups(int32_t, int32_t, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("DeletePriceBreakups");
  }
  void DeleteDiscountBreakups(int32_t, int32_t, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("DeleteDiscountBreakups");
  }
  void UpdatePriceBreakUps(int32_t, int32_t, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("UpdatePriceBreakUps");
  }
  void UpdateDiscountBreakUps(int32_t, int32_t, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("UpdateDiscountBreakUps");
  }
  void ChangeLineStatus(const Variant&, int32_t, const Variant&, Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("ChangeLineStatus");
  }
  Variant DeleteLines(int32_t, const Variant&, Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("DeleteLines");
  }
  Variant TerminateContractLines(int32_t, const Variant&, Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("TerminateContractLines");
  }
  Variant ImportActivityDetailsFromERP(int32_t, const std::string&, Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("ImportActivityDetailsFromERP");
  }

  Variant GetContractPriceDiscFromBreakup(int32_t i_lHeaderId, int32_t i_lLineId, double i_fQuantity,
                                          int32_t i_nBreakuptype, int32_t i_nBreakUpKind) override {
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

  void UpdateCalledValues(int32_t, int32_t, const std::string&, double, double) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("UpdateCalledValues");
  }
  void UpdateCalledValues21(int32_t, int32_t, const std::string&, double, double, const std::string&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("UpdateCalledValues21");
  }
  void UpdateInvoicedValues(int32_t, int32_t, const std::string&, double, double) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("UpdateInvoicedValues");
  }
  void UpdateInvoicedValues21(int32_t, int32_t, const std::string&, double, double, const std::string&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("UpdateInvoicedValues21");
  }
  void InsertDeliverySchedule(int32_t, int32_t, com::Date, double) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("InsertDeliverySchedule");
  }
  void UpdateDeliverySchedule(int32_t, int32_t, const com::DictionaryPtr&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("UpdateDeliverySchedule");
  }
  void DeleteDeliverySchedule(int32_t, int32_t, const Variant&) override {
    ZEQO_CALL_SCOPE;
    NotImplemented("DeleteDeliverySchedule");
  }

  const char* ClassName() const override { return "ZeqoContractMTS.ContractLine"; }
  const com::DispatchTable* Dispatch() const override {
    using C = ContractLine;
    static const com::DispatchTable t =
        com::DispatchBuilder<C>()
            .Method("CreateContractLine", &C::CreateContractLine)
            .Method("UpdateContractLine", &C::UpdateContractLine)
            .Method("ActivateContractLines", &C::ActivateContractLines)
            .Method("CreateCtrLineFromQtn", &C::CreateCtrLineFromQtn)
            .Method("GetMaxLineIdInHeader", &C::GetMaxLineIdInHeader)
            .Method("CopyContractLine", &C::CopyContractLine)
            .Method("AddPriceBreakup", &C::AddPriceBreakup)
            .Method("AddDiscountBreakup", &C::AddDiscountBreakup)
            .Method("DeletePriceBreakups", &C::DeletePriceBreakups)
            .Method("DeleteDiscountBreakups", &C::DeleteDiscountBreakups)
            .Method("UpdatePriceBreakUps", &C::UpdatePriceBreakUps)
            .Method("UpdateDiscountBreakUps", &C::UpdateDiscountBreakUps)
            .Method("ChangeLineStatus", &C::ChangeLineStatus)
            .Method("DeleteLines", &C::DeleteLines)
            .Method("TerminateContractLines", &C::TerminateContractLines)
            .Method("ImportActivityDetailsFromERP", &C::ImportActivityDetailsFromERP)
            .Method("GetContractPriceDiscFromBreakup", &C::GetContractPriceDiscFromBreakup)
            .Method("UpdateCalledValues", &C::UpdateCalledValues)
            .Method("UpdateCalledValues21", &C::UpdateCalledValues21)
            .Method("UpdateInvoicedValues", &C::UpdateInvoicedValues)
            .Method("UpdateInvoicedValues21", &C::UpdateInvoicedValues21)
            .Method("InsertDeliverySchedule", &C::InsertDeliverySchedule)
            .Method("UpdateDeliverySchedule", &C::UpdateDeliverySchedule)
            .Method("DeleteDeliverySchedule", &C::DeleteDeliverySchedule)
            .Build();
    return &t;
  }
};

}  // namespace

com::ObjectPtr NewContractLine() { return std::make_shared<ContractLine>(); }

}  // namespace ZeqoContractMTS
