/*
 * A Field stands for one column of one recordset. It keeps that recordset alive through a shared
 * pointer and records a column index with the recordset's Generation at creation, which changes
 * whenever the columns change, so an index belongs to one column layout.
 */
#pragma once
// ADODB.Field: a view on one column of a recordset, reading and writing its current row.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "com/Dispatch.h"

namespace ado {

class Recordset;

class Field : public com::Object {
 public:
  Field(std::shared_ptr<Recordset> rs, int32_t index, uint64_t generation);

  std::string Name() const;
  com::Variant Value() const;
  void SetValue(const com::Variant& v);
  int32_t Type() const;
  com::Variant OriginalValue() const;
  com::Variant UnderlyingValue() const;
  int32_t DefinedSize() const;
  int32_t ActualSize() const;
  int32_t Attributes() const;
  int32_t Precision() const;
  int32_t NumericScale() const;
  int32_t Status() const;

  const char* ClassName() const override { return "ADODB.Field"; }
  const com::DispatchTable* Dispatch() const override;
  com::Variant Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) override;

 private:
  Recordset& rs() const;
  std::shared_ptr<Recordset> rs_;
  // A position among the visible fields from 0, the same numbering FieldAt and FieldValue take.
  int32_t index_;
  uint64_t generation_;
};

}  // namespace ado
