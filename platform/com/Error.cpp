/*
 * Builds and throws com::Error, filling an empty description from a table of standard texts, or
 * else from a generic text. CurrentError turns whatever exception is being handled into an Error,
 * so callers receive one type with a number, source and description.
 */
#include "com/Error.h"

#include <new>
#include <stdexcept>
#include <utility>

namespace com {

Error::Error(int32_t number, std::string source, std::string description, std::string helpFile, int32_t helpContext)
    : number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      helpFile_(std::move(helpFile)),
      helpContext_(helpContext) {}

// Returns "" for any number not listed, which Raise takes as the signal to use the generic text.
std::string StandardDescription(int32_t number) {
  switch (number) {
    case 3: return "Return without GoSub";
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 57: return "Device I/O error";
    case 58: return "File already exists";
    case 62: return "Input past end of file";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case 91: return "Object variable or With block variable not set";
    case 94: return "Invalid use of Null";
    case 424: return "Object required";
    case 429: return "ActiveX component can't create object";
    case 438: return "Object doesn't support this property or method";
    case 440: return "Automation error";
    case 449: return "Argument not optional";
    case 450: return "Wrong number of arguments or invalid property assignment";
    case 457: return "This key is already associated with an element of this collection";
    case 32811: return "Element not found";
    case err::ContextAborted: return "The root transaction wanted to commit, but transaction aborted";
    default: return {};
  }
}

void Raise(int32_t number, std::string source, std::string description, std::string helpFile, int32_t helpContext) {
  // A given description wins. For example, Raise(13) with no text gives "Type mismatch", and an
  // unlisted number gives the generic text.
  if (description.empty()) description = StandardDescription(number);
  if (description.empty()) description = "Application-defined or object-defined error";
  throw Error(number, std::move(source), std::move(description), std::move(helpFile), helpContext);
}

// True only while an exception is being handled, such as inside a catch block.
bool ErrorPending() { return std::current_exception() != nullptr; }

// Outside a handler, this returns a default Error. An Error keeps its own source, while other
// exceptions get sourceForForeign. The more specific handlers come before std::exception, which
// would otherwise catch bad_alloc and logic_error first.
Error CurrentError(const std::string& sourceForForeign) {
  auto ex = std::current_exception();
  if (!ex) return Error();
  try {
    std::rethrow_exception(ex);
  } catch (const Error& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return Error(err::OutOfMemory, sourceForForeign, StandardDescription(err::OutOfMemory));
  } catch (const std::logic_error& e) {
    return Error(err::InvalidCall, sourceForForeign, e.what());
  } catch (const std::exception& e) {
    return Error(err::Automation, sourceForForeign, e.what());
  } catch (...) {
    return Error(err::Automation, sourceForForeign, StandardDescription(err::Automation));
  }
}

}  // namespace com
