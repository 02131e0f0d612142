/*
 * Looks up the connection string of the common database through a "Vylenor.Configuration" object.
 * It first checks that the application "VylServer" is configured and raises err::NotConfigured
 * otherwise, using the caller's source and description. It then selects that application and
 * returns its "Tircom" connection string.
 */
#include "CommonDatabase.h"

#include "Suite/Errors.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace suite {

std::string CommonDatabase(const char* source, const std::string& what) {
  using com::Variant;
  com::ObjectPtr config = com::CreateObject("Vylenor.Configuration");
  if (!com::CallMethod(config, "IsApplicationConfigured", {Variant("VylServer")}).ToBool())
    com::Raise(err::NotConfigured, source,
               what + " need the connection string \"Tircom\" of the application \"VylServer\"");
  com::CallMethod(config, "SetApplication", {Variant("VylServer"), Variant(false)});
  return com::CallMethod(config, "GetConnectionString", {Variant("Tircom")}).ToString();
}

}  // namespace suite
