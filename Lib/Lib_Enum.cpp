/*
 * Maps product error codes to fixed English messages and raises them as com::Error.
 * ProductErrorMessage picks a text by case. RaiseProductError uses that text only when the caller
 * passes no message of its own, then throws with an empty source and the number that
 * ProductErrorNumber returns for the code.
 */
#include "Lib/Lib_Enum.h"

#include "com/Error.h"

namespace Lib {

// Any code not listed falls to the default and gets an empty string, so a caller relying on this
// text gets no description for an unknown code.
std::string ProductErrorMessage(int32_t n) {
  switch (n) {
    case EProductError::AlertNotFound: return "Alert does not exist";
    case EProductError::AttachmentMandatory: return "Attachment Document is Mandatory";
    case EProductError::ShipToAddressNotFound: return "Ship to Address does not exist";
    case EProductError::ShipFromAddressNotFound: return "Ship from Address does not exist";
    case EProductError::ContractHeaderNotFound: return "Contract Header does not exist";
    case EProductError::ProductNotFound: return "Product does not exist";
    case EProductError::AdminOfficeNotFound: return "Admin Office does not exist";
    case EProductError::ContractLineNotFound: return "Contract Line does not exist";
    case EProductError::PriceBreakupExists: return "Price Breakup is already defined for this quantity.";
    case EProductError::DiscountBreakupExists: return "Discount Breakup is already defined for this quantity.";
    case EProductError::PriceBreakupNotFound: return "Price BreakUp does not Exist.";
    case EProductError::DiscountBreakupNotFound: return "Discount BreakUp does not Exist.";
    // The same text covers two causes, a missing header and a header whose status does not allow
    // the action, so a caller cannot tell them apart by the message.
    case EProductError::HeaderActionNotAllowed:
      return "Action failed.Either the header is not present or the status is not conducive for this action.";
    case EProductError::LineAmountLimitExceeded:
      return "The amount of the contract line has exceeded the maximum limit.";
    case EProductError::NoSuppliersForApproval:
      return "Supplier approval needed but no suppliers defined for this Business Partner.";
    case EProductError::NoLinesToExport: return "No Valid Contract Lines present to export Contract Header";
    case EProductError::AlreadyExported: return "Contract Already exported for the selected Plant";
    case EProductError::NotExported: return "Contract not exported for the selected plant.";
    case EProductError::ScheduleDateOutOfRange:
      return "The delivery dates specified in the delivery schedules must be within the range specified by the line "
             "delivery start date and end date.";
    case EProductError::ScheduleDateExists: return "Delivery Schedule has been specified already for this date.";
    case EProductError::InternetSessionFailed:
      return "Intialization of Wininet.dll methods for opening internet connection failed. Check if wininet.dll is "
             "not corrupted and  the internet connection is present";
    default: return {};
  }
}

// Always throws and never returns. An empty message is replaced by the default text; an unknown
// code with no message gives an error with an empty description. The number thrown is the result
// of ProductErrorNumber(n), not n itself.
void RaiseProductError(int32_t n, std::string message) {
  if (message.empty()) message = ProductErrorMessage(n);
  throw com::Error(ProductErrorNumber(n), "", std::move(message));
}

}  // namespace Lib
