// "ZeqoUtility.ErrorHandler": error label codes from the distance of an error number to the label base.
#include "ZeqoUtility/ErrorHandler.h"

#include "Classes.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "com/Dispatch.h"
#include "mts/ObjectContext.h"

namespace ZeqoUtility {

namespace {

// The number minus the label base, in 32-bit arithmetic: a difference beyond it overflows (6).
int32_t Reduce(int32_t number) {
  int64_t reduced = static_cast<int64_t>(number) - Lib::GetErrorBase();
  if (reduced > INT32_MAX || reduced < INT32_MIN) com::Raise(com::err::Overflow);
  return static_cast<int32_t>(reduced);
}

class ErrorHandler final : public IErrorHandler {
 public:
  ZEQO_UTILITY_ERRORHANDLER_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoUtility.ErrorHandler"; }
  ZEQO_DISPATCH_TABLE(ErrorHandler, ZEQO_UTILITY_ERRORHANDLER_MEMBERS)

 private:
  // The decimal text, a minus sign included, padded on the left with "0" to four characters, never cut.
  static std::string GetPaddedLabelNumber(int32_t i_lLabelNumber) {
    return Lib::Query::Run(
        "ZeqoUtility.ErrorHandler", "GetPaddedLabelNumber",
        [&](Lib::Query&) {
          std::string text = std::to_string(i_lLabelNumber);
          while (text.size() < 4) text.insert(text.begin(), '0');
          return text;
        },
        Lib::Trap::UnlessPending);
  }
};

std::string ErrorHandler::GetErrorLabelCode(int32_t i_lErrorNumber) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.ErrorHandler", "GetErrorLabelCode",
      [&](Lib::Query&) { return "TXQCE" + GetPaddedLabelNumber(Reduce(i_lErrorNumber)); }, Lib::Trap::UnlessPending);
}

bool ErrorHandler::CheckIfQuorError(int32_t i_lErrorNumber) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtiltiy.ErrorHandler", "CheckIfQuorError",
      [&](Lib::Query&) {
        int32_t reduced = Reduce(i_lErrorNumber);
        return reduced > 0 && reduced < 9999;
      },
      Lib::Trap::UnlessPending);
}

std::string ErrorHandler::GetQuorIdentifier() {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtiltiy.ErrorHandler", "GetQuorIdentifier", [&](Lib::Query&) { return Lib::GetApplicationIdentifier(); },
      Lib::Trap::UnlessPending);
}

}  // namespace

com::ObjectPtr NewErrorHandler() { return std::make_shared<ErrorHandler>(); }

}  // namespace ZeqoUtility
