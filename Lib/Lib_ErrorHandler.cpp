/*
 * Turns the pending com error into one that is formatted, logged and raised again. HandleError
 * reads the current error, rebuilds its description with FormatErrorDescription, writes an entry
 * through the Vylenor.Log component and throws a new com::Error carrying the rebuilt text.
 * LogPendingError runs the same path but swallows what it throws.
 */
#include "Lib/Lib_ErrorHandler.h"

#include <cstdio>
#include <vector>

#include "Lib/Lib_General.h"
#include "com/Error.h"
#include "com/Object.h"

namespace Lib {

namespace {

// A copy of the current error's fields, read once so the error thrown at the end carries the
// values found on entry, whatever the log call does.
struct ErrorInfo {
  int32_t Number = 0;
  std::string Source;
  std::string Description;
  std::string HelpFile;
  int32_t HelpContext = 0;
};

// A Null variant gives an empty string, and a failed conversion is also turned into an empty
// string, so building the description never fails because of the info.
std::string InfoText(const com::Variant& v) {
  try {
    return v.IsNull() ? std::string() : v.ToString();
  } catch (...) {
    return {};
  }
}

// An error with no source takes the application identifier in its place.
ErrorInfo GetErrorInfo(const std::string& i_sSource, const com::Variant& i_vInfo) {
  com::Error e = com::CurrentError();
  ErrorInfo info;
  info.Number = e.Number();
  info.Source = e.Source().empty() ? GetApplicationIdentifier() : e.Source();
  info.Description = FormatErrorDescription(e.Description(), e.Number(), i_sSource, i_vInfo);
  info.HelpFile = e.HelpFile();
  info.HelpContext = e.HelpContext();
  return info;
}

// The log call receives three arguments in this order: source, formatted description, entry type.
void WriteToLog(int32_t i_lEntryType, const ErrorInfo& pending, const std::string& i_sSource,
                const com::Variant& i_vInfo) {
  std::vector<com::Variant> args{
      com::Variant(pending.Source),
      com::Variant(FormatErrorDescription(pending.Description, pending.Number, i_sSource, i_vInfo)),
      com::Variant(i_lEntryType)};
  com::ObjectPtr log = GetComponent("Vylenor.Log");
  com::CallMethod(log, "AddLogEntry", args);
}

// Entry type 0 is the only type this file writes.
void LogError(const ErrorInfo& pending, const std::string& i_sSource, const com::Variant& i_vInfo) {
  WriteToLog(0, pending, i_sSource, i_vInfo);
}

}  // namespace

// The base is held as a signed 32-bit value. 0x80040400 is larger than INT32_MAX, so the cast
// makes it negative.
int32_t GetErrorBase() { return static_cast<int32_t>(0x80040400); }

// The number is printed as unsigned hex. For example, -2147220480 prints as 80040400. The result
// is a line break, "ERROR 0x80040400", a line break, " METHOD: <source>", " DESC: <description>.",
// and, only when the info is not Missing, " INFO: <text>.". Each part ends with kLineBreak. A Null
// info still adds the line, as " INFO: .".
std::string FormatErrorDescription(const std::string& i_sDescription, int32_t i_lNumber, const std::string& i_sSource,
                                   const com::Variant& i_vInfo) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<uint32_t>(i_lNumber));
  std::string s;
  s.reserve(i_sDescription.size() + i_sSource.size() + 64);
  s += kLineBreak;
  s += "ERROR 0x";
  s += hex;
  s += kLineBreak;
  s += " METHOD: " + i_sSource + kLineBreak;
  s += " DESC: " + i_sDescription + "." + kLineBreak;
  if (!i_vInfo.IsMissing()) s += " INFO: " + InfoText(i_vInfo) + "." + kLineBreak;
  return s;
}

// Returns without throwing when no error is pending or the pending error has number 0. In every
// other case this call throws.
void HandleError(const std::string& i_sSource, const com::Variant& i_vInfo) {
  if (!com::ErrorPending()) return;
  ErrorInfo info = GetErrorInfo(i_sSource, i_vInfo);
  if (info.Number == 0) return;
  // The log is best effort: the error is raised whatever happens to its entry.
  try {
    LogError(info, i_sSource, i_vInfo);
  } catch (...) {}
  throw com::Error(info.Number, info.Source, info.Description, info.HelpFile, info.HelpContext);
}

// Logs and formats as HandleError does, but the caller goes on as if nothing was raised.
void LogPendingError(const std::string& i_sSource, const com::Variant& i_vInfo) {
  try {
    HandleError(i_sSource, i_vInfo);
  } catch (...) {}
}

}  // namespace Lib
