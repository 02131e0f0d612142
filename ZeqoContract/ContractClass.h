#pragma once
// The class behind "ZeqoContract.Contract", shared by the files of its member families (Contract.cpp: the
// table and the helpers; ContractReaders, ContractSearch, ContractExport, ContractPricing, ContractProductPrices,
// ContractSchedules).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoContract/Contract.h"
#include "com/SafeArray.h"

namespace ado {
class Recordset;
}

namespace ZeqoContract {

using com::DictionaryPtr;
using com::ObjectPtr;
using com::SafeArray;
using com::Variant;
using Lib::Cursor;

// The class's name, the first part of every error source.
inline constexpr const char* kClass = "ZeqoContract.Contract";

class Contract final : public IContract {
 public:
  ZEQO_CONTRACT_CONTRACT_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return kClass; }
  const com::DispatchTable* Dispatch() const override;

 private:
  // One row of a header or line: every column of the query, or the named ones under the caller's names.
  static DictionaryPtr ReadOneRecord(const char* method, const char* table, const Variant& i_aFieldNames,
                                     const std::function<std::string(const Lib::SqlFormatter&)>& where);
  static int32_t EmployeeNumber(const Variant& buyer);
};

Variant NullAsText(const Variant& v);

// A one-dimensional array of names from the caller, with its bounds.
struct NameList {
  int32_t lbound = 0;
  int32_t ubound = -1;
  std::vector<std::string> names;  // element lbound + k at k
  std::string Join(const std::string& sep) const;
};

NameList ReadNames(const Variant& v);
// Result rows run from 0 to the names' upper bound, so a lower bound above 0 leaves cells that hold nothing. A
// result may carry at most kMaxUnnamedCells of them over its rows: beyond that the reader fails with 9 (subscript
// out of range: the lower bound is what is wrong) before anything is sized, so a huge lower bound cannot ask for
// gigabytes.
inline constexpr int64_t kMaxUnnamedCells = int64_t{1} << 20;
void CheckUnnamedCells(const NameList& n, int64_t rows);
// One result row of the names (0 to their upper bound), checked as one row.
SafeArray NameRow(const NameList& n);
// Column names from a caller reach SQL text only when they are columns of the table.
void CheckColumns(const char* table, const NameList& n);
// The identifiers of an array as long literals joined with ",".
std::string LongList(const Lib::SqlFormatter& f, const Variant& v);
// The value stored under key, or Empty; reading a record never adds keys to it.
Variant ItemOf(const DictionaryPtr& d, const char* key);
int32_t IndexOf(const std::shared_ptr<ado::Recordset>& rs, const char* name);
// The recordset's column names read once, for a row whose fields are all looked up by name: each lookup then
// compares in place, as IndexOf does, and a name it lacks goes to IndexOf.
class ColumnIndex {
 public:
  explicit ColumnIndex(std::shared_ptr<ado::Recordset> rs);
  int32_t operator()(const char* name) const;

 private:
  std::shared_ptr<ado::Recordset> rs_;
  std::vector<std::string_view> names_;
};
// Adds every remaining row under its key column: an array of the named fields, at the names' own indexes.
void AddRowsByKey(const std::shared_ptr<ado::Recordset>& rs, const NameList& n, const char* keyColumn,
                  com::Dictionary& out);

}  // namespace ZeqoContract
