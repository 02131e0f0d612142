#pragma once
// ICU, loaded when a locale function first needs it (an id the built-in table does not hold, month or day
// names, time markers, upper-casing beyond ASCII): a call that formats nothing of that kind never maps ICU and
// its data library. Only the C entry points are used; their names carry ICU's version suffix.
#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>

#include "com/ClientLibrary.h"

namespace nls::detail {

#define ZEQO_ICU_UC_FUNCTIONS(X) X(u_toupper) X(uloc_getLCID) X(uloc_getLocaleForLCID) X(uloc_setKeywordValue) \
  X(uloc_toLanguageTag)
#define ZEQO_ICU_I18N_FUNCTIONS(X) X(udat_close) X(udat_countSymbols) X(udat_getSymbols) X(udat_open) X(udat_toPattern)

struct IcuLibrary {
  ZEQO_ICU_UC_FUNCTIONS(ZEQO_LIBRARY_ENTRY)
  ZEQO_ICU_I18N_FUNCTIONS(ZEQO_LIBRARY_ENTRY)
};

// The entry points; throws std::runtime_error when ICU cannot be loaded.
const IcuLibrary& Icu();

}  // namespace nls::detail
