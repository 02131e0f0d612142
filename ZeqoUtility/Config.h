#pragma once
// Calls on the framework's configuration component, by name as its other callers make them.
#include <string>
#include <vector>

#include "com/Object.h"

namespace ZeqoUtility::config {

inline com::Variant Call(const com::ObjectPtr& config, const char* member, std::vector<com::Variant> args = {}) {
  return com::Deref(config).Invoke(member, com::DispKind::Method, args);
}

// The entry of a section; section and key travel by reference, as the component takes them.
inline com::Variant Value(const com::ObjectPtr& config, const char* section, const std::string& key) {
  return Call(config, "GetConfigValue", {com::Variant(section), com::Variant(key)});
}

inline bool IsConfigured(const com::ObjectPtr& config, const char* application) {
  return Call(config, "IsApplicationConfigured", {com::Variant(application)}).ToBool();
}

inline void Select(const com::ObjectPtr& config, const char* application) {
  Call(config, "SetApplication", {com::Variant(application), com::Variant(false)});
}

}  // namespace ZeqoUtility::config
