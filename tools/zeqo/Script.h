#pragma once
// The script interpreter: one JSON object per line, one JSON answer per line.
//   {"new": "<ProgID>", "as": "<name>"}
//   {"call": "<name or ProgID>", "member": "<Member>", "args": [...], "as": "<name>"}
//   {"get": "<name>", "member": "<Property>", "args": [...], "as": "<name>"}
//   {"put": "<name>", "member": "<Property>", "args": [...], "value": ...}
//   {"release": "<name>"}
// Answers: {"result": <value>, "byref": {"<index>": <value>, ...}} or {"error": {...}}. "byref" lists every
// argument whose final value differs from what was passed. An argument given as {"$ref": "<name>"} leaves the
// name bound to the argument's final value, so a callee that replaces a by-reference object is seen.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "JsonValue.h"
#include "com/Variant.h"

namespace zeqo {

// The longest script line read; a longer one is answered with an error and skipped.
inline constexpr size_t kMaxLineBytes = size_t{16} << 20;

class Script {
 public:
  Script() = default;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  ~Script();  // releases the kept names, the latest first

  // One parsed line; never throws: a failure is an error answer.
  Json Answer(const Json& line);
  // One line of text; never throws.
  Json RunLine(const std::string& text);
  // Every line of in, each answer written to out and flushed before the next line is read. Blank lines are
  // skipped; a line longer than kMaxLineBytes is answered with an error; a read error is answered and ends the
  // run. Returns false when any line failed.
  bool Run(std::istream& in, std::ostream& out);

  // The value kept under a name; unknown names fail with 5.
  const com::Variant& Kept(const std::string& name) const;
  bool IsKept(const std::string& name) const;

 private:
  Json Execute(const Json& line);
  Json New(const Json& line);
  Json Invoke(const Json& line, const std::string& verb);
  Json Release(const Json& line);
  com::ObjectPtr Create(const std::string& progid);
  com::ObjectPtr Target(const std::string& name, bool progidAllowed);
  void Keep(const std::string& name, com::Variant value);

  std::vector<std::pair<std::string, com::Variant>> kept_;  // in order of first binding
};

}  // namespace zeqo
