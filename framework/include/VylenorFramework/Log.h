#pragma once
// Interface of "Vylenor.Log", in slot order.
#include <string>

#include "com/Object.h"

namespace vylenor {

class ILog : public com::Object {
 public:
  // Appends one line {"time", "source", "type", "text"} to the configured log file.
  virtual void AddLogEntry(std::string& source, std::string& text, int32_t& type) = 0;
};

}  // namespace vylenor
