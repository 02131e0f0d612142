#pragma once
// The platform's locale functions, with their calling convention: the caller hands in a result buffer and its
// size in characters; the function writes the text and a terminating NUL and returns the characters written
// (NUL included), or 0 on failure with the reason in GetLastError(). A size of 0 asks for the size needed.
// "W" functions write UTF-16, "A" functions UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace nls {

using LCID = uint32_t;

// A date and time broken down, as the platform's functions take it.
struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// Locale ids with a meaning of their own. The defaults stand for the server's regional settings (1033).
inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// GetDateFormatW flags.
inline constexpr uint32_t DATE_SHORTDATE = 0x1;
// GetTimeFormatA flags.
inline constexpr uint32_t TIME_NOMINUTESORSECONDS = 0x1;
inline constexpr uint32_t TIME_NOSECONDS = 0x2;
inline constexpr uint32_t TIME_NOTIMEMARKER = 0x4;
inline constexpr uint32_t TIME_FORCE24HOURFORMAT = 0x8;
// GetLocaleInfoW information types.
inline constexpr uint32_t LOCALE_SDATE = 0x1D;
inline constexpr uint32_t LOCALE_STIME = 0x1E;
inline constexpr uint32_t LOCALE_SSHORTDATE = 0x1F;
inline constexpr uint32_t LOCALE_STIMEFORMAT = 0x1003;
inline constexpr uint32_t LOCALE_SNAME = 0x5C;
inline constexpr uint32_t LOCALE_NOUSEROVERRIDE = 0x80000000;

// Reasons of a failure.
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_INVALID_FLAGS = 1004;

// The date in the locale's short date form (DATE_SHORTDATE) or in the picture lpFormat (d, dd, ddd, dddd,
// M, MM, MMM, MMMM, y, yy, yyyy, gg, quoted text); lpDate nullptr means now.
int GetDateFormatW(LCID Locale, uint32_t dwFlags, const SYSTEMTIME* lpDate, const char16_t* lpFormat,
                   char16_t* lpDateStr, int cchDate);
// The time in the locale's time form or in the picture lpFormat (h, hh, H, HH, m, mm, s, ss, t, tt, quoted
// text); lpTime nullptr means now.
int GetTimeFormatA(LCID Locale, uint32_t dwFlags, const SYSTEMTIME* lpTime, const char* lpFormat, char* lpTimeStr,
                   int cchTime);
int GetLocaleInfoW(LCID Locale, uint32_t LCType, char16_t* lpLCData, int cchData);

// The reason of this thread's last failure of the functions above.
uint32_t GetLastError();

// UTF-8 text in upper case character by character, as the platform's upper-casing of a text does: each
// character maps to one character ("é" to "É", while "ß" stays); invalid bytes stay as they are.
std::string UpperCase(std::string_view utf8);

}  // namespace nls
