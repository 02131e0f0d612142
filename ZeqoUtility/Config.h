#pragma once
// Reading the framework's configuration component, by name as its other callers do.
#include <string>

#include "com/Object.h"

namespace ZeqoUtility::config {

// The entry of a section; section and key travel by reference, as the component takes them.
inline com::Variant Value(const com::ObjectPtr& config, const char* section, const std::string& key) {
  return com::CallMethod(config, "GetConfigValue", {com::Variant(section), com::Variant(key)});
}

inline bool IsConfigured(const com::ObjectPtr& config, const char* application) {
  return com::CallMethod(config, "IsApplicationConfigured", {com::Variant(application)}).ToBool();
}

inline void Select(const com::ObjectPtr& config, const char* application) {
  com::CallMethod(config, "SetApplication", {com::Variant(application), com::Variant(false)});
}

}  // namespace ZeqoUtility::config
