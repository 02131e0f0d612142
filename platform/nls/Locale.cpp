/*
 * Implements the platform's locale calls for date and time formatting and locale info, plus
 * upper-casing. Each call resolves its locale id to cached LocaleData: the built-in table, the
 * invariant locale, or data derived from ICU patterns. It then checks its flags and input, formats
 * against the caller's picture or the locale's, and writes through Write's buffer-size protocol.
 * Failures return 0 and leave a reason in the thread's last error. Month and day names and time
 * markers come from ICU only when a picture asks for them.
 */
#include "nls/Locale.h"

#include "IcuLibrary.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cctype>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nls {

namespace {

// Set by every formatting and info call, on success too, and read by GetLastError; each thread
// sees only its own.
thread_local uint32_t t_lastError = ERROR_SUCCESS;

// Returns 0 so callers can write return Fail(reason).
int Fail(uint32_t reason) {
  t_lastError = reason;
  return 0;
}

struct LocaleData {
  std::string name;  // language tag, "en-US"
  std::string icuName;  // for month and day names and the time markers
  std::string shortDate;  // picture
  std::string timeSep;
  std::string timeFormat;  // picture
};

// The platform's own defaults for the locale ids the suite installs; ICU serves every other id.
struct Builtin {
  LCID id;
  const char* name;
  const char* icuName;
  const char* shortDate;
  const char* timeSep;
  const char* timeFormat;
};
// Searched in order by Resolve before ICU is asked. 1034 and 3082 both use es_ES, so they also
// share one entry of the names cache.
constexpr Builtin kBuiltins[] = {
    {1033, "en-US", "en_US", "M/d/yyyy", ":", "h:mm:ss tt"},
    {2057, "en-GB", "en_GB", "dd/MM/yyyy", ":", "HH:mm:ss"},
    {1031, "de-DE", "de_DE", "dd.MM.yyyy", ":", "HH:mm:ss"},
    {1036, "fr-FR", "fr_FR", "dd/MM/yyyy", ":", "HH:mm:ss"},
    {3082, "es-ES", "es_ES", "dd/MM/yyyy", ":", "H:mm:ss"},
    {1034, "es-ES_tradnl", "es_ES", "dd/MM/yyyy", ":", "H:mm:ss"},
    {1040, "it-IT", "it_IT", "dd/MM/yyyy", ":", "HH:mm:ss"},
    {1043, "nl-NL", "nl_NL", "d-M-yyyy", ":", "HH:mm:ss"},
    {1046, "pt-BR", "pt_BR", "dd/MM/yyyy", ":", "HH:mm:ss"},
    {1053, "sv-SE", "sv_SE", "yyyy-MM-dd", ":", "HH:mm:ss"},
    {1035, "fi-FI", "fi_FI", "d.M.yyyy", ".", "H.mm.ss"},
    {1045, "pl-PL", "pl_PL", "dd.MM.yyyy", ":", "HH:mm:ss"},
    {1049, "ru-RU", "ru_RU", "dd.MM.yyyy", ":", "H:mm:ss"},
    {1041, "ja-JP", "ja_JP", "yyyy/MM/dd", ":", "H:mm:ss"},
    {2052, "zh-CN", "zh_CN", "yyyy/M/d", ":", "H:mm:ss"},
    {1051, "sk-SK", "sk_SK", "d. M. yyyy", ":", "H:mm:ss"},
};

using detail::Icu;

// UTF-16 as UTF-8, an unpaired surrogate as U+FFFD.
std::string Utf8(const char16_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  const int32_t len = static_cast<int32_t>(n);
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    // A well-formed pair yields one code point; a lone surrogate comes back as itself and is
    // replaced.
    U16_NEXT(s, i, len, c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    uint8_t buf[4];
    int32_t k = 0;
    // Writes one to four bytes, so buf always suffices.
    U8_APPEND_UNSAFE(buf, k, c);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(k));
  }
  return out;
}

// ICU's id of a locale with the Gregorian calendar and Latin digits, whatever the locale's defaults.
std::string GregorianLocale(const std::string& icuName) {
  char id[ULOC_FULLNAME_CAPACITY];
  // An id too long for ICU's buffer is returned without the keywords.
  if (icuName.size() >= sizeof id) return icuName;
  icuName.copy(id, icuName.size());
  id[icuName.size()] = 0;
  UErrorCode st = U_ZERO_ERROR;
  Icu().uloc_setKeywordValue("calendar", "gregorian", id, sizeof id, &st);
  // Status reset because ICU calls do nothing when handed a failing status.
  st = U_ZERO_ERROR;
  Icu().uloc_setKeywordValue("numbers", "latn", id, sizeof id, &st);
  return id;
}

// The pattern of a locale's date or time form; empty when ICU has none.
std::string IcuPattern(UDateFormatStyle time, UDateFormatStyle date, const std::string& locale) {
  UErrorCode st = U_ZERO_ERROR;
  // Passing UDAT_NONE for one style yields only the date or only the time pattern.
  UDateFormat* f = Icu().udat_open(time, date, locale.c_str(), nullptr, -1, nullptr, -1, &st);
  if (U_FAILURE(st) || !f) {
    if (f) Icu().udat_close(f);
    return {};
  }
  UChar buf[256];
  st = U_ZERO_ERROR;
  int32_t n = Icu().udat_toPattern(f, false, buf, 256, &st);
  Icu().udat_close(f);
  // A pattern filling all 256 units comes back unterminated and is rejected like a longer one.
  if (U_FAILURE(st) || st == U_STRING_NOT_TERMINATED_WARNING || n < 0 || n >= 256) return {};
  return Utf8(buf, static_cast<size_t>(n));
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An ICU date or time pattern as a picture of the platform. Two-digit years become four digits, as the
// platform's short dates have them; fields the pictures cannot express are left out.
std::string PictureFromIcu(const std::string& p) {
  // Example: ICU's "h:mm:ss a z" gives "h:mm:ss tt", with z dropped and the space before it
  // trimmed; "d 'de' MMMM" gives "d' de 'MMMM".
  std::string out, literal;
  auto flushLiteral = [&] {
    if (literal.empty()) return;
    bool letters = false;
    // Text with ASCII letters is quoted whole, spaces included, so the picture does not read those
    // letters as fields.
    for (char c : literal) letters = letters || IsAsciiLetter(c);
    out += letters ? "'" + literal + "'" : literal;
    literal.clear();
  };
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    if (c == '\'') {
      if (i + 1 < p.size() && p[i + 1] == '\'') {
        i += 2;  // a quote as text: pictures cannot hold one
        continue;
      }
      size_t j = i + 1;
      while (j < p.size()) {
        if (p[j] == '\'') {
          if (j + 1 < p.size() && p[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        literal += p[j++];
      }
      // Skips the closing quote; an unclosed quote leaves i past the end and ends the loop.
      i = j + 1;
      continue;
    }
    if (!IsAsciiLetter(c)) {
      literal += c;
      ++i;
      continue;
    }
    // n is the length of the run of one letter, e.g. 3 for MMM.
    size_t n = 1;
    while (i + n < p.size() && p[i + n] == c) ++n;
    i += n;
    std::string field;
    switch (c) {
      case 'd': field = n == 1 ? "d" : "dd"; break;
      case 'M':
      case 'L': field = n == 1 ? "M" : n == 2 ? "MM" : n == 3 ? "MMM" : "MMMM"; break;
      case 'y':
      case 'Y':
      case 'u': field = "yyyy"; break;
      case 'E':
      case 'c':
      // E, c and e: up to three letters give the short day name, more give the full one.
      case 'e': field = n <= 3 ? "ddd" : "dddd"; break;
      case 'G': field = "gg"; break;
      case 'H':
      case 'k': field = n == 1 ? "H" : "HH"; break;
      case 'h':
      case 'K': field = n == 1 ? "h" : "hh"; break;
      case 'm': field = n == 1 ? "m" : "mm"; break;
      case 's': field = n == 1 ? "s" : "ss"; break;
      case 'a': field = "tt"; break;
      default: break;
    }
    // An unknown letter run is dropped; the literal before it stays pending and joins the next
    // one.
    if (field.empty()) continue;
    flushLiteral();
    out += field;
  }
  flushLiteral();
  // Drop spacing left at either end by fields that were left out.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t lead = out.find_first_not_of(' ');
  return lead == std::string::npos ? std::string() : out.substr(lead);
}

// The text between the hour and the minute of an ICU time pattern.
std::string SeparatorFromIcu(const std::string& p) {
  // Example: "HH:mm" gives ":", "H.mm" gives ".", "H 'h' mm" gives " h "; no hour, or nothing
  // between hour and m, gives ":".
  size_t h = p.find_first_of("HhKk");
  if (h == std::string::npos) return ":";
  size_t i = h;
  while (i < p.size() && p[i] == p[h]) ++i;
  std::string sep;
  for (; i < p.size() && p[i] != 'm'; ++i)
    if (p[i] != '\'') sep += p[i];
  return sep.empty() ? ":" : sep;
}

std::optional<LocaleData> FromIcu(LCID id) {
  char buf[ULOC_FULLNAME_CAPACITY];
  UErrorCode st = U_ZERO_ERROR;
  Icu().uloc_getLocaleForLCID(id, buf, sizeof buf, &st);
  // A name longer than the buffer is unterminated and rejected.
  if (U_FAILURE(st) || st == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  std::string icuName = buf;
  // Only an id that ICU knows exactly: a fallback to the language alone would name another locale.
  if (icuName.empty() || icuName == "root" || Icu().uloc_getLCID(buf) != id) return std::nullopt;
  // Patterns are read with the Gregorian calendar and Latin digits; the language tag comes from
  // the plain name.
  const std::string loc = GregorianLocale(icuName);
  LocaleData d;
  char tag[ULOC_FULLNAME_CAPACITY];
  st = U_ZERO_ERROR;
  Icu().uloc_toLanguageTag(buf, tag, sizeof tag, false, &st);
  d.name = U_SUCCESS(st) ? tag : icuName;
  d.icuName = icuName;
  d.shortDate = PictureFromIcu(IcuPattern(UDAT_NONE, UDAT_SHORT, loc));
  // The short time pattern only supplies the separator; the stored time picture comes from the
  // medium style.
  std::string shortTime = IcuPattern(UDAT_SHORT, UDAT_NONE, loc);
  d.timeSep = SeparatorFromIcu(shortTime);
  d.timeFormat = PictureFromIcu(IcuPattern(UDAT_MEDIUM, UDAT_NONE, loc));
  // Without a short date the id stays unresolved: Resolve caches nullptr and every call with it
  // fails with ERROR_INVALID_PARAMETER.
  if (d.shortDate.empty()) return std::nullopt;
  return d;
}

const LocaleData* Resolve(LCID id) {
  // Both default ids mean en-US.
  if (id == LOCALE_USER_DEFAULT || id == LOCALE_SYSTEM_DEFAULT) id = 1033;
  static std::mutex mu;
  // Entries are never removed and live behind unique_ptr, so returned pointers stay valid for the
  // process; a failed id is cached as nullptr, so ICU is not asked again.
  static std::unordered_map<LCID, std::unique_ptr<LocaleData>> cache;
  // The lock is held while ICU builds an entry, so first uses of different ids wait on each other.
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(id);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<LocaleData> d;
  if (id == LOCALE_INVARIANT) {
    d = std::make_unique<LocaleData>(LocaleData{"", "en_US_POSIX", "MM/dd/yyyy", ":", "HH:mm:ss"});
  } else {
    // A built-in id never loads ICU here.
    for (const Builtin& b : kBuiltins)
      if (b.id == id)
        d = std::make_unique<LocaleData>(LocaleData{b.name, b.icuName, b.shortDate, b.timeSep, b.timeFormat});
    if (!d)
      if (auto icuData = FromIcu(id)) d = std::make_unique<LocaleData>(std::move(*icuData));
  }
  return cache.emplace(id, std::move(d)).first->second.get();
}

// Month and day names and time markers of a locale.
struct Names {
  std::vector<std::string> months, shortMonths, days, shortDays, eras;
  // Kept when ICU does not give both markers.
  std::string am = "AM", pm = "PM";
};

// One kind of a locale's date symbols, in ICU's order.
std::vector<std::string> Symbols(const UDateFormat* f, UDateFormatSymbolType type) {
  std::vector<std::string> r;
  const int32_t n = Icu().udat_countSymbols(f, type);
  for (int32_t i = 0; i < n; ++i) {
    UChar buf[128];
    UErrorCode st = U_ZERO_ERROR;
    int32_t len = Icu().udat_getSymbols(f, type, i, buf, 128, &st);
    // A failing or overlong symbol is kept as empty text so every index still matches ICU's.
    r.push_back(U_SUCCESS(st) && len >= 0 && len < 128 ? Utf8(buf, static_cast<size_t>(len)) : std::string());
  }
  return r;
}

const Names& NamesOf(const LocaleData& d) {
  static std::mutex mu;
  // Keyed by ICU name, so ids sharing one name share the names; a locale ICU cannot open is cached
  // with empty lists and the default markers.
  static std::unordered_map<std::string, std::unique_ptr<Names>> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(d.icuName);
  if (it != cache.end()) return *it->second;
  auto names = std::make_unique<Names>();
  UErrorCode st = U_ZERO_ERROR;
  UDateFormat* f =
      Icu().udat_open(UDAT_DEFAULT, UDAT_DEFAULT, GregorianLocale(d.icuName).c_str(), nullptr, -1, nullptr, -1, &st);
  if (U_SUCCESS(st) && f) {
    names->months = Symbols(f, UDAT_MONTHS);
    names->shortMonths = Symbols(f, UDAT_SHORT_MONTHS);
    names->days = Symbols(f, UDAT_WEEKDAYS);  // index 1 is Sunday
    names->shortDays = Symbols(f, UDAT_SHORT_WEEKDAYS);
    names->eras = Symbols(f, UDAT_ERAS);
    std::vector<std::string> ampm = Symbols(f, UDAT_AM_PMS);
    if (ampm.size() >= 2) {
      names->am = ampm[0];
      names->pm = ampm[1];
    }
  }
  if (f) Icu().udat_close(f);
  return *cache.emplace(d.icuName, std::move(names)).first->second;
}

// An out-of-range index gives empty text.
std::string Pick(const std::vector<std::string>& v, size_t i) { return i < v.size() ? v[i] : std::string(); }

// Zero-pads to width, e.g. Num(7, 2) is "07"; width 1 adds nothing.
std::string Num(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; ValidDate checks it before calling.
  return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

// 0 is Sunday.
int DayOfWeek(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  // Example: 15 March 2024 gives 2024 + 506 - 20 + 5 + t[2] (2) + 15 = 2532, and 2532 % 7 = 5, a
  // Friday. January and February count as months of the year before, which t allows for.
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

SYSTEMTIME LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  st.wDay = static_cast<uint16_t>(tm.tm_mday);
  st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.wHour = static_cast<uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<uint16_t>(tm.tm_min);
  // A leap second (tm_sec 60) is clamped so ValidTime accepts the result.
  st.wSecond = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  return st;
}

// Reads quoted text of a picture starting after the opening quote; an unclosed quote runs to the end.
size_t QuotedText(const std::string& p, size_t i, std::string& out) {
  while (i < p.size() && p[i] != '\'') out += p[i++];
  // Returns the index after the closing quote; a doubled quote therefore closes and reopens,
  // adding nothing.
  return i < p.size() ? i + 1 : i;
}

std::string FormatDate(const std::string& picture, const SYSTEMTIME& st, const LocaleData& d) {
  const int y = st.wYear, m = st.wMonth, day = st.wDay;
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    char c = picture[i];
    if (c == '\'') {
      i = QuotedText(picture, i + 1, out);
      continue;
    }
    // Every other character, letters included, is copied as text.
    if (c != 'd' && c != 'M' && c != 'y' && c != 'g') {
      out += c;
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < picture.size() && picture[i + n] == c) ++n;
    i += n;
    switch (c) {
      case 'd':
        if (n <= 2) out += Num(day, static_cast<int>(n));
        else
          out += Pick(n == 3 ? NamesOf(d).shortDays : NamesOf(d).days, static_cast<size_t>(DayOfWeek(y, m, day) + 1));
        break;
      case 'M':
        if (n <= 2) out += Num(m, static_cast<int>(n));
        else out += Pick(n == 3 ? NamesOf(d).shortMonths : NamesOf(d).months, static_cast<size_t>(m - 1));
        break;
      // For 2009: y gives "9", yy gives "09", three or more give "2009".
      case 'y': out += n == 1 ? std::to_string(y % 100) : n == 2 ? Num(y % 100, 2) : std::to_string(y); break;
      // g in any count: the second era in ICU's Gregorian list, the one of every year ValidDate
      // allows.
      default: out += Pick(NamesOf(d).eras, 1); break;
    }
  }
  return out;
}

std::string FormatTime(const std::string& picture, const SYSTEMTIME& st, uint32_t flags, const LocaleData& d) {
  const bool force24 = flags & TIME_FORCE24HOURFORMAT;
  // Forcing 24 hours also drops the marker; dropping minutes also drops seconds.
  const bool noMarker = force24 || (flags & TIME_NOTIMEMARKER);
  const bool noSeconds = flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS);
  const bool noMinutes = flags & TIME_NOMINUTESORSECONDS;
  // Fields and the text before each; a field left out takes the text before it along.
  std::string out, pending;
  // False until a field is written: text before the first field survives even when that field is
  // dropped.
  bool anyField = false;
  for (size_t i = 0; i < picture.size();) {
    char c = picture[i];
    if (c == '\'') {
      i = QuotedText(picture, i + 1, pending);
      continue;
    }
    if (c != 'h' && c != 'H' && c != 'm' && c != 's' && c != 't') {
      pending += c;
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < picture.size() && picture[i + n] == c) ++n;
    i += n;
    int w = n >= 2 ? 2 : 1;
    std::string field;
    bool drop = false;
    switch (c) {
      // Example at 14:05: h gives "2", or "14" when forced to 24 hours; hours 0 and 12 show as 12.
      case 'h':
        if (force24) field = Num(st.wHour, w);
        else field = Num(st.wHour % 12 == 0 ? 12 : st.wHour % 12, w);
        break;
      case 'H': field = Num(st.wHour, w); break;
      case 'm':
        drop = noMinutes;
        field = Num(st.wMinute, w);
        break;
      case 's':
        drop = noSeconds;
        field = Num(st.wSecond, w);
        break;
      default: {
        drop = noMarker;
        if (drop) break;  // no names needed
        std::string marker = st.wHour < 12 ? NamesOf(d).am : NamesOf(d).pm;
        // A single t keeps only the start of the marker, "P" for PM.
        field = n == 1 ? marker.substr(0, 1) : marker;
        break;
      }
    }
    // Example: "h:mm:ss tt" at 14:05:09 with TIME_NOSECONDS drops the ":" before ss along with it,
    // giving "2:05 PM".
    if (drop) {
      if (!anyField) out += pending;
      pending.clear();
      continue;
    }
    out += pending + field;
    pending.clear();
    anyField = true;
  }
  // Text after the last field is kept.
  return out + pending;
}

bool ValidDate(const SYSTEMTIME& st) {
  // Years 1601 to 30827 only; DaysInMonth runs only after the month has passed.
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysInMonth(st.wYear, st.wMonth);
}

bool ValidTime(const SYSTEMTIME& st) {
  return st.wHour <= 23 && st.wMinute <= 59 && st.wSecond <= 59 && st.wMilliseconds <= 999;
}

// UTF-8 as UTF-16, each ill-formed sequence as U+FFFD.
std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // U8_NEXT returns a negative value for an ill-formed sequence.
    if (c < 0) c = 0xFFFD;
    if (c <= 0xFFFF) {
      out += static_cast<char16_t>(c);
    } else {
      // Code points above U+FFFF become a surrogate pair.
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return out;
}

// s must be NUL-terminated.
std::string FromUtf16(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return Utf8(s, n);
}

template <class Ch>
int Write(const std::basic_string<Ch>& text, Ch* buffer, int cch) {
  const int needed = static_cast<int>(text.size()) + 1;
  // A zero size asks only for the length, terminator included; buffer may then be null.
  if (cch == 0) {
    t_lastError = ERROR_SUCCESS;
    return needed;
  }
  if (cch < 0 || !buffer) return Fail(ERROR_INVALID_PARAMETER);
  // Nothing is written into a buffer that is too small. Example: "1/2/2024" needs 9 units.
  if (cch < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
  buffer[text.size()] = 0;
  t_lastError = ERROR_SUCCESS;
  return needed;
}

// The first run of text between two fields of a date picture.
std::string DateSeparator(const std::string& picture) {
  // Example: "dd.MM.yyyy" gives ".", "d. M. yyyy" gives ". "; text before the first field is
  // skipped and quotes are dropped.
  std::string sep;
  bool afterField = false;
  for (char c : picture) {
    if (c == 'd' || c == 'M' || c == 'y' || c == 'g') {
      if (!sep.empty()) return sep;
      afterField = true;
    } else if (afterField && c != '\'') {
      sep += c;
    }
  }
  return sep;
}

}  // namespace

int GetDateFormatW(LCID Locale, uint32_t dwFlags, const SYSTEMTIME* lpDate, const char16_t* lpFormat,
                   char16_t* lpDateStr, int cchDate) {
  const LocaleData* d = Resolve(Locale);
  if (!d) return Fail(ERROR_INVALID_PARAMETER);
  // DATE_SHORTDATE is the only flag allowed; the locale is checked first, so an unknown id with
  // bad flags reports ERROR_INVALID_PARAMETER.
  if (dwFlags & ~DATE_SHORTDATE) return Fail(ERROR_INVALID_FLAGS);
  SYSTEMTIME st = lpDate ? *lpDate : LocalNow();
  if (!ValidDate(st)) return Fail(ERROR_INVALID_PARAMETER);
  // The picture is handled as UTF-8 and the result turned back into UTF-16.
  std::string picture = lpFormat ? FromUtf16(lpFormat) : d->shortDate;
  return Write(ToUtf16(FormatDate(picture, st, *d)), lpDateStr, cchDate);
}

int GetTimeFormatA(LCID Locale, uint32_t dwFlags, const SYSTEMTIME* lpTime, const char* lpFormat, char* lpTimeStr,
                   int cchTime) {
  const LocaleData* d = Resolve(Locale);
  if (!d) return Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT))
    return Fail(ERROR_INVALID_FLAGS);
  SYSTEMTIME st = lpTime ? *lpTime : LocalNow();
  if (!ValidTime(st)) return Fail(ERROR_INVALID_PARAMETER);
  // The narrow picture and result pass as bytes without conversion, so ICU names come out as
  // UTF-8.
  std::string picture = lpFormat ? std::string(lpFormat) : d->timeFormat;
  return Write(FormatTime(picture, st, dwFlags, *d), lpTimeStr, cchTime);
}

int GetLocaleInfoW(LCID Locale, uint32_t LCType, char16_t* lpLCData, int cchData) {
  const LocaleData* d = Resolve(Locale);
  if (!d) return Fail(ERROR_INVALID_PARAMETER);
  std::string value;
  // Values come only from LocaleData, so LOCALE_NOUSEROVERRIDE is masked off.
  switch (LCType & ~LOCALE_NOUSEROVERRIDE) {
    case LOCALE_STIME: value = d->timeSep; break;
    case LOCALE_SSHORTDATE: value = d->shortDate; break;
    // The date separator is read from the short-date picture.
    case LOCALE_SDATE: value = DateSeparator(d->shortDate); break;
    case LOCALE_STIMEFORMAT: value = d->timeFormat; break;
    case LOCALE_SNAME: value = d->name; break;
    default: return Fail(ERROR_INVALID_FLAGS);
  }
  return Write(ToUtf16(value), lpLCData, cchData);
}

uint32_t GetLastError() { return t_lastError; }

std::string UpperCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      // An ill-formed sequence is copied unchanged.
      out.append(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    // ASCII is upper-cased here, so ASCII-only text never loads ICU.
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      continue;
    }
    // One code point maps to one: é becomes É, while ß stays ß since it has no single-letter
    // uppercase.
    UChar32 u = Icu().u_toupper(c);
    uint8_t buf[4];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, u);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

}  // namespace nls
