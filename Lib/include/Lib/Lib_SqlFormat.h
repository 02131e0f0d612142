#pragma once
// Typed calls on the framework's SQL-literal formatter ("VylLibrary.Utilities").
#include <string>

#include "com/Object.h"

namespace Lib {

class SqlFormatter {
 public:
  explicit SqlFormatter(com::ObjectPtr formatter) : o_(std::move(formatter)) {}
  std::string Text(const std::string& v) const;
  std::string String(const std::string& v) const;
  std::string Long(int32_t v) const;
  std::string Double(double v) const;
  std::string Date(com::Date v) const;
  const com::ObjectPtr& Object() const { return o_; }

 private:
  std::string Call(const char* member, com::Variant v) const;
  com::ObjectPtr o_;
};

// A formatter created directly for one use.
SqlFormatter NewFormatter();
// The library's formatter of this thread, created on first use and kept for the thread's life.
const SqlFormatter& ThreadFormatter();

}  // namespace Lib
