#pragma once
// ADODB.Field and ADODB.Fields: views on the columns of a recordset, reading and writing its current row.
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
  int32_t index_;
  uint64_t generation_;
};

class Fields : public com::Object {
 public:
  explicit Fields(std::shared_ptr<Recordset> rs);

  int32_t Count() const;
  // By position (from 0) or by name (case ignored); 3265 when there is no such field.
  std::shared_ptr<Field> Item(const com::Variant& index);
  // Defines a field of a recordset that is not open (a recordset made in memory).
  void Append(const std::string& name, int32_t type, const com::Variant& definedSize = com::Variant::Missing(),
              const com::Variant& attributes = com::Variant::Missing(),
              const com::Variant& fieldValue = com::Variant::Missing());
  void Refresh() {}

  const char* ClassName() const override { return "ADODB.Fields"; }
  const com::DispatchTable* Dispatch() const override;
  com::Variant Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) override;

 private:
  std::shared_ptr<Recordset> rs_;
};

}  // namespace ado
