#pragma once
// The records that the contract classes exchange with the ERP through "HalvexExchange.Out": the positions of the
// export's request, reply and result (ContractERP.cpp) and of the activity import's reply (ContractLineImport.cpp).
#include <cstdint>

namespace ZeqoContractMTS {

// The plant's link identifier for the exchange ("KNXID"): this element of the plant's details.
inline constexpr int32_t kPlantLink = 3;

// The elements of the request's header record ("HEADERFIELD").
namespace ExportHeaderRecord {
enum Element : int32_t {
  OrderSeries,
  PartnerCode,
  Title,
  EffectiveDate,
  ExpiryDate,
  PaymentTermCode,
  ShipToAddressCode,
  CurrencyCode,
  BuyerCode,
  DeliveryTermCode,
  ContractOffice,
  OrderType,
  PartnerAddressCode,
  OriginDocNum,
  Contact,
  CreationDate,
  PaymentMethodLabel,
  DeliveryMethodLabel,
  PackagingTermLabel,
  WarrantyTermLabel,
  PenaltyTermLabel,
  RemarksLabel,
  Elements
};
}

// The fields of a row of the request's line table ("LINEFIELD").
namespace ExportLineTable {
enum Field : int32_t {
  PartNo,
  EffectiveDate,
  ExpiryDate,
  Quantity,
  Unit,
  Price,
  DiscAmount,
  DiscPerc,
  OrderUnit,  // the line's UNIT once more
  BreakupType,
  MinQuantity,
  MaxQuantity,
  LeadTime,
  Remark,
  Manufacturer,
  ManPartNo,
  SupplierPartNo,
  UserData,
  DeliverySchedule,
  Fields
};
}

// The fields of a row of a break-up book table ("PRICEBOOK", "DISCOUNT").
namespace BreakupBookTable {
enum Field : int32_t { Breakups, BookCode, Fields };
}

// The fields of a reply row, from the reply's lower bound.
namespace ExportReply {
enum Field : int32_t { DocumentNo, LineNo };
}

// The elements of an accepted line's entry of the result, from the entry's lower bound.
namespace ExportResult {
enum Element : int32_t { DocumentNo, LineNo, PriceBookCode, DiscountBookCode };
}

// The columns of a row of the activity import's reply (indexed (row, column)) that the import reads.
namespace ActivityImportReply {
enum Column : int32_t { CalledAmount = 2, CalledQuantity = 3, InvoicedAmount = 4, InvoicedQuantity = 5 };
}

}  // namespace ZeqoContractMTS
