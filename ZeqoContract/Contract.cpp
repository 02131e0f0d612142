// "ZeqoContract.Contract": the read side of contracts. Readers of headers, lines, break-ups and user data,
// the contract search and RFQ candidates, export, activity and plant queries, the effective price of one
// purchase and of many products, range and schedule checks; each family in a file of its own. Nothing here
// writes or votes. This file holds the class's table, its factory and the helpers the families share.
#include "ContractClass.h"

#include <string_view>

#include "Classes.h"
#include "Lib/Lib_DataAccess.h"
#include "ado/Recordset.h"
#include "com/Error.h"

namespace ZeqoContract {

Variant NullAsText(const Variant& v) { return v.IsNull() ? Variant("") : v; }

std::string NameList::Join(const std::string& sep) const {
  std::string s;
  for (size_t k = 0; k < names.size(); ++k) {
    if (k) s += sep;
    s += names[k];
  }
  return s;
}

NameList ReadNames(const Variant& v) {
  if (!v.IsArray()) com::Raise(com::err::TypeMismatch);
  const SafeArray& a = v.Arr();
  if (a.Dims() != 1) com::Raise(com::err::TypeMismatch);
  NameList n;
  n.lbound = a.LBound();
  n.ubound = a.UBound();
  for (int32_t i = n.lbound; i <= n.ubound; ++i) n.names.push_back(a.At(i).ToString());
  return n;
}

void CheckUnnamedCells(const NameList& n, int64_t rows) {
  if (n.lbound > 0 && rows > 0 && rows > kMaxUnnamedCells / n.lbound) com::Raise(com::err::Subscript);
}

SafeArray NameRow(const NameList& n) {
  CheckUnnamedCells(n, 1);
  return SafeArray::Vector(0, n.ubound);
}

void CheckColumns(const char* table, const NameList& n) {
  for (const auto& name : n.names) Lib::CheckColumnName(table, name);
}

std::string LongList(const Lib::SqlFormatter& f, const Variant& v) {
  if (!v.IsArray()) com::Raise(com::err::TypeMismatch);
  const SafeArray& a = v.Arr();
  if (a.Dims() != 1) com::Raise(com::err::TypeMismatch);
  std::string s;
  for (int32_t i = a.LBound(); i <= a.UBound(); ++i) {
    if (i > a.LBound()) s += ",";
    s += f.Long(a.At(i).ToLong());
  }
  return s;
}

Variant ItemOf(const DictionaryPtr& d, const char* key) {
  const Variant* v = com::Deref(d).Find(Variant(key));
  return v ? *v : Variant();
}

// The names asked for are upper case, as the recordset keeps them: found in place, without a Variant (a heap
// copy of every long name); any other spelling, or a name it lacks, takes the recordset's own lookup and error.
int32_t IndexOf(const std::shared_ptr<ado::Recordset>& rs, const char* name) {
  const std::string_view wanted(name);
  const int32_t n = rs->FieldCount();
  for (int32_t i = 0; i < n; ++i)
    if (rs->FieldAt(i).name == wanted) return i;
  return rs->FieldIndex(Variant(name));
}

ColumnIndex::ColumnIndex(std::shared_ptr<ado::Recordset> rs) : rs_(std::move(rs)) {
  const int32_t n = rs_->FieldCount();
  names_.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) names_.emplace_back(rs_->FieldAt(i).name);
}

int32_t ColumnIndex::operator()(const char* name) const {
  const std::string_view wanted(name);
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == wanted) return static_cast<int32_t>(i);
  return IndexOf(rs_, name);
}

void AddRowsByKey(const std::shared_ptr<ado::Recordset>& rs, const NameList& n, const char* keyColumn,
                  com::Dictionary& out) {
  SafeArray row = NameRow(n);
  std::vector<int32_t> idx;
  for (const auto& name : n.names) idx.push_back(rs->FieldIndex(Variant(name)));
  const int32_t iKey = IndexOf(rs, keyColumn);
  for (int64_t rows = 1; !rs->EOF_(); ++rows) {
    CheckUnnamedCells(n, rows);
    for (size_t k = 0; k < idx.size(); ++k) row.At(n.lbound + static_cast<int32_t>(k)) = rs->FieldValue(idx[k]);
    out.Add(rs->FieldValue(iKey), Variant(row));
    rs->MoveNext();
  }
}

ZEQO_DEFINE_DISPATCH(Contract, ZEQO_CONTRACT_CONTRACT_MEMBERS)

com::ObjectPtr NewContract() { return std::make_shared<Contract>(); }

}  // namespace ZeqoContract
