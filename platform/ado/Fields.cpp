/*
 * Presents a recordset's columns as a scriptable collection. Count and Item read through the
 * shared recordset. Each Item call builds a new Field stamped with the recordset's current
 * generation, so that Field stops working once the recordset's generation changes.
 */
#include "ado/Fields.h"

#include "CallerContext.h"
#include "ado/Recordset.h"
#include "com/Error.h"

namespace ado {

Fields::Fields(std::shared_ptr<Recordset> rs) : rs_(std::move(rs)) {}

int32_t Fields::Count() const { return rs_->FieldCount(); }

// The recordset's FieldIndex turns the name or ordinal into a position. Two calls for the same
// column give two distinct Field objects.
std::shared_ptr<Field> Fields::Item(const com::Variant& index) {
  int32_t i = rs_->FieldIndex(index);
  return std::make_shared<Field>(rs_, i, rs_->Generation());
}

void Fields::Append(const std::string& name, int32_t type, const com::Variant& definedSize,
                    const com::Variant& attributes, const com::Variant& fieldValue) {
  // A missing or empty size or attribute argument becomes 0, for example Append("Id", type)
  // defines a size of 0.
  int32_t size = definedSize.IsMissing() || definedSize.IsEmpty() ? 0 : definedSize.ToLong();
  int32_t attrib = attributes.IsMissing() || attributes.IsEmpty() ? 0 : attributes.ToLong();
  // Append only defines a column, so a supplied value raises NotSupported instead of being dropped
  // silently.
  if (!fieldValue.IsMissing() && !fieldValue.IsEmpty())
    com::Raise(errors::NotSupported, kSourceFields, "A value can be given to a field only once its recordset is open.");
  rs_->AppendField(name, type, size, attrib);
}

const com::DispatchTable* Fields::Dispatch() const {
  static const com::DispatchTable t = com::DispatchBuilder<Fields>()
                                          .Get("Count", &Fields::Count)
                                          .Get("Item", &Fields::Item)
                                          .Method("Append", &Fields::Append)
                                          .Method("Refresh", &Fields::Refresh)
                                          .Build();
  return &t;
}

// An empty name is routed to Item, the collection's default member.
com::Variant Fields::Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) {
  // Item is the default member.
  if (name.empty()) name = "Item";
  return detail::InvokeInCallerContext(*Dispatch(), *this, name, kind, args);
}

}  // namespace ado
