#include "CallerContext.h"

namespace ado::detail {

com::Variant InvokeInCallerContext(const com::DispatchTable& table, com::Object& self, std::string_view name,
                                   com::DispKind kind, std::span<com::Variant> args) {
  const com::DispatchTable::Member* m = table.Find(name);
  const com::DispatchTable::Fn* fn = nullptr;
  if (m) {
    // Late binding lets a method be read as a property and a property be called as a method.
    if (kind == com::DispKind::Method) fn = m->method ? &m->method : (m->get ? &m->get : nullptr);
    else if (kind == com::DispKind::PropertyGet) fn = m->get ? &m->get : (m->method ? &m->method : nullptr);
    else fn = m->put ? &m->put : nullptr;
  }
  if (!fn) com::Raise(com::err::NoSuchMember);
  return (*fn)(self, args);
}

}  // namespace ado::detail
