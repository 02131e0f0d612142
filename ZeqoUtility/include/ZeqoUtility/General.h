#pragma once
// Interface of "ZeqoUtility.General", form, date and time helpers of the web pages, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IGeneral in slot order.
#define ZEQO_UTILITY_GENERAL_MEMBERS(X)                                                                             \
  /* Whether the text holds "|" or "#KRV#" (any case). */                                                           \
  X(Method, bool, CheckForDelimiters, (const std::string& i_sString))                                               \
  X(Method, std::string, GetFormVariable, (const com::Variant& i_vRequestForm, const std::string& i_sVariableName)) \
  X(Method, bool, ValidateFormVarForLength,                                                                         \
    (const com::Variant& i_vRequestForm, const std::string& i_sVariableName, int32_t i_lLength))                    \
  /* The short date of the locale, without spaces, optionally followed by " " and the 24-hour time (i_bWithTime     \
     is optional, false when left out). */                                                                          \
  X(Method, com::Variant, DateTime,                                                                                 \
    (com::Date i_dDateValue, const com::Variant& i_vLocaleID, const com::Variant& i_bWithTime))                     \
  /* The typed time normalised to hours and minutes with the locale's separator, or Null when it is not one. */     \
  X(Method, com::Variant, getValidTimeString, (const com::Variant& i_vTimeString, const com::Variant& i_vLocaleID)) \
  X(Method, std::string, GetTimeSeparator, (const com::Variant& i_lLocaleId))                                       \
  X(Method, bool, IsDateTime1OnOrBeforeDateTime2, (com::Date iDate1, com::Date iDate2))                             \
  X(Method, bool, IsDateTime1OnOrAfterDateTime2, (com::Date iDate1, com::Date iDate2))                              \
  X(Method, std::string, GetTendaraIdentifier, ())                                                                  \
  X(Method, std::string, GetQuorIdentifier, ())

namespace ZeqoUtility {

class IGeneral : public com::Object {
 public:
  ZEQO_UTILITY_GENERAL_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoUtility
