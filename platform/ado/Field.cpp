/*
 * Presents one column of a recordset as a scriptable object. It keeps the recordset, the column's
 * index and the recordset's generation at the time it was made. Every property reads or writes
 * through the recordset, after checking that the generation still matches. Scripts reach the
 * properties by name through a dispatch table that is built once and shared by every Field.
 */
#include "ado/Field.h"

#include "CallerContext.h"
#include "ado/Recordset.h"
#include "com/Error.h"

namespace ado {

// The generation is the recordset's value when this Field was handed out (Fields::Item passes the
// current one). A later change to it invalidates this object.
Field::Field(std::shared_ptr<Recordset> rs, int32_t index, uint64_t generation)
    : rs_(std::move(rs)), index_(index), generation_(generation) {}

// Raises ItemNotFound instead of returning, so every accessor below fails the same way on a stale
// or empty recordset pointer.
Recordset& Field::rs() const {
  // A field of columns that were replaced (closed and opened again) no longer exists.
  if (!rs_ || rs_->Generation() != generation_)
    com::Raise(errors::ItemNotFound, kSourceField,
               "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  return *rs_;
}

std::string Field::Name() const { return rs().FieldAt(index_).name; }
com::Variant Field::Value() const { return rs().FieldValue(index_); }
void Field::SetValue(const com::Variant& v) { rs().SetFieldValue(index_, v); }
int32_t Field::Type() const { return rs().FieldAt(index_).type; }
com::Variant Field::OriginalValue() const { return rs().FieldOriginalValue(index_); }
com::Variant Field::UnderlyingValue() const { return rs().FieldOriginalValue(index_); }
int32_t Field::DefinedSize() const { return rs().FieldAt(index_).definedSize; }

// A Null value gives 0 and a string gives its length, for example "abc" gives 3 whatever the
// defined size. Any other value gives the defined size.
int32_t Field::ActualSize() const {
  com::Variant v = Value();
  if (v.IsNull()) return 0;
  if (v.IsString()) return static_cast<int32_t>(v.Str().size());
  return DefinedSize();
}

int32_t Field::Attributes() const { return rs().FieldAt(index_).attributes; }

// Four types report fixed digit counts ahead of the stored precision, for example an adSmallInt
// column gives 5. Other types use what the recordset holds.
int32_t Field::Precision() const {
  switch (Type()) {
    case adInteger: return 10;
    case adSmallInt: return 5;
    case adDouble: return 15;
    case adDBTimeStamp: return 19;
    default: return rs().FieldAt(index_).precision;
  }
}

int32_t Field::NumericScale() const { return rs().FieldAt(index_).numericScale; }
int32_t Field::Status() const { return 0; }  // adFieldOK

const com::DispatchTable* Field::Dispatch() const {
  // Built on the first call and reused afterward. Value is the only name registered with both a
  // getter and a putter.
  static const com::DispatchTable t = com::DispatchBuilder<Field>()
                                          .Get("Name", &Field::Name)
                                          .Get("Value", &Field::Value)
                                          .Put("Value", &Field::SetValue)
                                          .Get("Type", &Field::Type)
                                          .Get("OriginalValue", &Field::OriginalValue)
                                          .Get("UnderlyingValue", &Field::UnderlyingValue)
                                          .Get("DefinedSize", &Field::DefinedSize)
                                          .Get("ActualSize", &Field::ActualSize)
                                          .Get("Attributes", &Field::Attributes)
                                          .Get("Precision", &Field::Precision)
                                          .Get("NumericScale", &Field::NumericScale)
                                          .Get("Status", &Field::Status)
                                          .Build();
  return &t;
}

com::Variant Field::Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) {
  // Value is the default member.
  if (name.empty()) name = "Value";
  return detail::InvokeInCallerContext(*Dispatch(), *this, name, kind, args);
}

}  // namespace ado
