#pragma once
// ADODB.Fields: the columns of a recordset, by position or by name; fields of a recordset made in memory.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ado/Field.h"
#include "com/Dispatch.h"

namespace ado {

class Recordset;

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
