#pragma once
// The shared error path: wraps the pending error's description with the failing procedure's name, logs it
// and raises it again. Its caller is the failure path of the query scope (Lib/Lib_Query.h), which members use
// instead of a catch block of their own.
#include <string>

#include "com/Variant.h"

namespace Lib {

// Does nothing when no error is pending; otherwise never returns. info Missing means "no information";
// any other value, empty text included, adds the information line.
void HandleError(const std::string& i_sSource, const com::Variant& i_vInfo = com::Variant::Missing());

// In a catch block of a procedure that goes on after a failure: the handler's log entry for the pending error,
// which is then dropped.
void LogPendingError(const std::string& i_sSource, const com::Variant& i_vInfo = com::Variant::Missing());

// The base of the product's error label codes: 0x80040400.
int32_t GetErrorBase();

// The wrapped description (exposed for the handler's callers and tests).
std::string FormatErrorDescription(const std::string& i_sDescription, int32_t i_lNumber, const std::string& i_sSource,
                                   const com::Variant& i_vInfo = com::Variant::Missing());

// A carriage return and line feed.
inline constexpr const char* kLineBreak = "\r\n";

}  // namespace Lib
