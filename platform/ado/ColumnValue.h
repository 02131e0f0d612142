#pragma once
// What a column of a table stores for a value written into it, the same on both engines: the value converted
// by the column's declared type as the platform converts it (a whole number rounded half to even, a date read
// from its text, text from a date or a number), text within the column's declared length and valid UTF-8.
// Whatever the column cannot take is refused with errors::MultipleStep, naming the column.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Dialect.h"
#include "com/Variant.h"

namespace ado::detail {

struct TableColumn;

// The platform's conversion of v into what a field or column of kind holds; raises the conversion's own error.
com::Variant ConvertToKind(const com::Variant& v, Kind kind);

// How a column takes a value: its kind, its declared length in characters (0: none) and, for a whole number,
// whether it is a 16-bit one (SMALLINT, TINYINT, BIT: PostgreSQL's smallint).
struct ColumnRule {
  Kind kind = Kind::Unknown;
  int32_t size = 0;
  bool small = false;
  bool wide = false;  // BIGINT: neither engine's whole number is the platform's Long
};
ColumnRule RuleOf(const TableColumn& c);
// Reads small and wide of a whole-number column from its declared type, once, as its table is described.
void ReadWidth(TableColumn& c);

// v as column of table stores it; Null and Empty as they are. source: the error's source.
com::Variant StoredValue(const com::Variant& v, const ColumnRule& rule, std::string_view table, std::string_view column,
                         const char* source);

// Refuses text that is not valid UTF-8 (PostgreSQL refuses it anywhere in a statement).
void CheckUtf8(std::string_view text, const std::string& what, const char* source);

// The most fields a reader returns (PostgreSQL's limit of a select list); beyond it both engines refuse.
inline constexpr size_t kMostFields = 1664;
[[noreturn]] void RefuseFieldCount(const char* source);

}  // namespace ado::detail
