#pragma once
// Values as JSON, in the one form that the host reads and writes, so that every value round-trips:
//   whole number -> Long (Double outside 32 bits), number with a fraction or exponent -> Double,
//   text -> String, true/false -> Boolean, null -> Null, and tagged objects for the rest:
//   {"$date": "2026-12-16T10:30:00"} {"$cur": "12.3400"} {"$int": 5} {"$single": 1.5} {"$byte": 7}
//   {"$empty": true} {"$missing": true} {"$nothing": true}
//   {"$array": {"lbound": [0], "shape": [3], "items": [...]}}  items with the first index varying fastest
//   {"$dict": [[key, value], ...]}  keys keep their type
//   {"$object": "<class>"}  any other object, written only
//   {"$ref": "<name>"}  a value kept by a script, read only
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "com/Error.h"
#include "com/Variant.h"

namespace zeqo {

// The source of the errors the host raises itself.
inline constexpr const char* kSource = "zeqo";

// Insertion-ordered, so answers read {"result": ..., "byref": ...} and tags keep their documented order.
using Json = nlohmann::ordered_json;

// Looks up a name given as {"$ref": name}; raises when the name is unknown.
using RefResolver = std::function<com::Variant(const std::string& name)>;

// Bad forms fail with 5 (6 for a tagged number out of its range, 13 for text that is not a date or an amount).
// Without a resolver, {"$ref": ...} fails as an unknown name.
com::Variant FromJson(const Json& j, const RefResolver& resolve = {});
Json ToJson(const com::Variant& v);

// A command-line argument: JSON text when it is valid JSON, else the text itself as a String. Text that
// starts as a JSON object, array or string must be valid JSON, so a typo is not silently taken as text.
Json ArgumentJson(const std::string& text);

// Parses one JSON text; bad JSON fails with 5 and the parser's message.
Json ParseJson(const std::string& text);

// "0x" and the 32-bit pattern in upper-case hex without leading zeros: 13 -> "0xD".
std::string FormatErrorNumber(int32_t number);
// {"error": {"number": ..., "source": ..., "description": ...}}; an error without a source is the host's.
Json ErrorJson(const com::Error& e);

// One output line: compact JSON, invalid UTF-8 replaced rather than failing the answer.
std::string Dump(const Json& j);

}  // namespace zeqo
