#pragma once
// Enumerations shared by every component library, and the product's own error numbers. Each enumeration is a
// namespace holding a plain enum, so members read as EContractHeaderStatus::Active and convert to Long.
#include <cstdint>

namespace EContractOrigin {
enum Value : int32_t { Manual = 1, Quotation = 2, Bid = 3 };
}
namespace EContractHeaderStatus {
enum Value : int32_t { UnderDraft = 5, UnderApproval = 10, Rejected = 15, Approved = 20, Active = 25, Terminated = 30 };
}
namespace EContractLineStatus {
enum Value : int32_t { UnderDraft = 5, UnderApproval = 10, Rejected = 15, Approved = 20, Active = 25, Terminated = 30 };
}
namespace EBreakupType {
enum Value : int32_t { Minimum = 1, UPTO = 2 };
}
namespace EBreakupKind {
enum Value : int32_t { PRICE = 1, DISCOUNT = 2 };
}
namespace EPriceDiscEligiblity {
enum Value : int32_t { Cumulative = 1, NonCumulative = 2 };
}
namespace EFileStorage {
enum Value : int32_t { Application = 0, UserData = 1 };
}
namespace ECentralFileStorage {
enum Value : int32_t { None = 0, LocalFileSystem = 1, NetworkFileSystem = 2, FileTransferProtocol = 3 };
}
namespace ENotificationType {
enum Value : int32_t { WEBALERT = 1, MailAlert = 2, MAILANDWEBALERT = 3 };
}
namespace EAlertType {
enum Value : int32_t {
  RFQForDrafting = 1,
  RFQToBeApproved = 2,
  RFQRejected = 3,
  SentRFQ = 4,
  RFQReminder = 5,
  RFQUnseal = 6,
  CounterOffer = 7,
  ContractToBeApproved = 8,
  QuotationReceived = 9,
  ContractApproved = 10,
  ContractLineExpires = 11,
  ContractQuantityExceeds = 12,
  ContractAmountExceeds = 13,
  ContractQuantityExceedsMultiples = 14,
  ContractAmountExceedsMultiples = 15,
  RFQApproved = 16,
  CounterOfferForDrafting = 17,
  ContractRejected = 18,
  RFIForDrafting = 19,
  SentRFI = 20,
  RFIResponseReceived = 21,
  AuditReceived = 22,
  AuditResponseReceived = 23,
  AuditForDrafting = 24,
  AuditExpired = 25,
  MessageReceived = 26,
  MessageDelegated = 27,
  AuditCancelled = 28
};
}
namespace EAlertStatus {
enum Value : int32_t { NotApplicable = 1, TOBEVIEWED = 2, Viewed = 3 };
}
namespace EUserRole {
enum Value : int32_t { Administrator = 1, BUYER = 2, SUPPLIER = 3 };
}
namespace EDocumentType {
enum Value : int32_t {
  None = 0,
  RFQ = 1,
  Quotation = 2,
  CounterOffer = 3,
  RFD = 4,
  RFI = 5,
  Contract = 6,
  Audit = 7,
  RFIResponse = 8,
  QandA = 9
};
}
namespace ERoutingDocumentType {
enum Value : int32_t { RFQ = 1, Contract = 2, CounterOffer = 3 };
}
namespace ERoutingEntryType {
enum Value : int32_t {
  Drafting = 1,
  Approval = 2,
  QuoteUnlocking = 3,
  CommercialNegotiation = 4,
  ContractApproval = 5,
  DocumentCreation = 6,
  EverythingApplicable = 7,
  DocumentRecall = 8,
  DocumentClose = 9
};
}
namespace EactionType {
enum Value : int32_t { Fetch = 1, Publish = 2, UpdateOrigin = 3 };
}
namespace EContractResultType {
enum Value : int32_t { ERP = 1, Procurement = 2 };
}
namespace EExchangeDocType {
enum Value : int32_t {
  RFQ_OUT = 1,
  RFQ_XL_OUT = 2,
  QUOTATION_COUNTEROFFER_OUT = 3,
  QUOTATION_RESULT_OUT = 4,
  QUOTATION_PURCHASEORDER_OUT = 5,
  COMPARISONCHART_XL_OUT = 6,
  ITEM_OUT = 7,
  TERMSANDCONDITIONS_OUT = 8,
  DEMAND_OUT = 9,
  REPORT_OUT = 10,
  RFQQUOTATIONLISTING_XL_OUT = 11,
  CONTRACT_OUT = 12
};
}
namespace EPlannedAcquisitionCostBasis {
enum Value : int32_t { LandedCost = 1, PRICE = 2 };
}

// The product's own errors: raised as the component error base plus N with an empty source.
namespace EProductError {
enum Value : int32_t {
  FileAlreadyLinked = 1127,
  InternetSessionFailed = 1128,
  FtpConnectionFailed = 1129,
  FtpFileNotRetrieved = 1130,
  FtpUploadFailed = 1131,
  AlertNotFound = 2025,
  AttachmentMandatory = 2048,
  ShipToAddressNotFound = 2526,
  ShipFromAddressNotFound = 2527,
  ContractHeaderNotFound = 2528,
  ProductNotFound = 2529,
  AdminOfficeNotFound = 2530,
  ContractLineNotFound = 2532,
  PriceBreakupExists = 2535,
  DiscountBreakupExists = 2536,
  PriceBreakupNotFound = 2537,
  DiscountBreakupNotFound = 2538,
  HeaderActionNotAllowed = 2539,
  LineActionNotAllowed = 2540,
  LineAmountLimitExceeded = 2543,
  NoSuppliersForApproval = 2548,
  NotCurrentApprover = 2553,
  OverlappingActiveLine = 2558,
  NoLinesToExport = 2565,
  AlreadyExported = 2566,
  NotExported = 2567,
  ScheduleDateOutOfRange = 2570,
  ScheduleDateExists = 2571,
};
}

// Plain numbers of the mandatory values a quotation line lacks, in their array positions 0 to 4.
namespace EQuotationLineError {
enum Value : int32_t {
  MissingProduct = 1535,
  MissingPartNumber = 1536,
  MissingQuantity = 1537,
  MissingUnit = 1538,
  MissingDeliveryStart = 1539
};
}

namespace Lib {
constexpr int32_t kComponentErrorBase = static_cast<int32_t>(0x80040000);
// The full number of a product error: base plus N.
constexpr int32_t ProductErrorNumber(int32_t n) { return static_cast<int32_t>(0x80040000u + static_cast<uint32_t>(n)); }
}  // namespace Lib

#include <string>

namespace Lib {
// The fixed message of a product error ("Contract Header does not exist"); empty for the numbers whose
// message the raising code builds or that carry none.
std::string ProductErrorMessage(int32_t n);
// Raises base plus n with an empty source and the given message (the fixed one when empty).
[[noreturn]] void RaiseProductError(int32_t n, std::string message = {});
}  // namespace Lib
