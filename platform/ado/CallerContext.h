#pragma once
// The layer's objects are not components of the transaction server: called by name they run in the context
// of their caller, so that a connection opened inside a transactional method joins its transaction.
#include <span>
#include <string_view>

#include "com/Dispatch.h"

namespace ado::detail {

com::Variant InvokeInCallerContext(const com::DispatchTable& table, com::Object& self, std::string_view name,
                                   com::DispKind kind, std::span<com::Variant> args);

}  // namespace ado::detail
