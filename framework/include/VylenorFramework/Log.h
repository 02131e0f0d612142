#pragma once
// Interface of "Vylenor.Log", in slot order.
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of ILog in slot order.
#define ZEQO_VYLENOR_LOG_MEMBERS(X)                                                   \
  /* Appends one line {"time", "source", "type", "text"} to the configured log file. */ \
  X(Method, void, AddLogEntry, (std::string & source, std::string & text, int32_t & type))

namespace vylenor {

class ILog : public com::Object {
 public:
  ZEQO_VYLENOR_LOG_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace vylenor
