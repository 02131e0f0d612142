#pragma once
// Interface of "ZeqoUtility.General", form, date and time helpers of the web pages, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Object.h"

namespace ZeqoUtility {

class IGeneral : public com::Object {
 public:
  // Whether the text holds "|" or "#KRV#" (any case).
  virtual bool CheckForDelimiters(const std::string& i_sString) = 0;
  virtual std::string GetFormVariable(const com::Variant& i_vRequestForm, const std::string& i_sVariableName) = 0;
  virtual bool ValidateFormVarForLength(const com::Variant& i_vRequestForm, const std::string& i_sVariableName,
                                        int32_t i_lLength) = 0;
  // The short date of the locale, without spaces, optionally followed by " " and the 24-hour time (i_bWithTime
  // is optional, false when left out).
  virtual com::Variant DateTime(com::Date i_dDateValue, const com::Variant& i_vLocaleID,
                                const com::Variant& i_bWithTime) = 0;
  // The typed time normalised to hours and minutes with the locale's separator, or Null when it is not one.
  virtual com::Variant getValidTimeString(const com::Variant& i_vTimeString, const com::Variant& i_vLocaleID) = 0;
  virtual std::string GetTimeSeparator(const com::Variant& i_lLocaleId) = 0;
  virtual bool IsDateTime1OnOrBeforeDateTime2(com::Date iDate1, com::Date iDate2) = 0;
  virtual bool IsDateTime1OnOrAfterDateTime2(com::Date iDate1, com::Date iDate2) = 0;
  virtual std::string GetTendaraIdentifier() = 0;
  virtual std::string GetQuorIdentifier() = 0;
};

}  // namespace ZeqoUtility
