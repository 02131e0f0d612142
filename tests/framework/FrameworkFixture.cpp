/*
 * Thin helpers for the tests: Catch reports the com::Error a call raises, New creates an object
 * from its progid, and each Call overload invokes a member as a method by name.
 */
#include "FrameworkFixture.h"

#include "com/Error.h"
#include "com/Registry.h"

namespace fwtest {

Raised Catch(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::Error& e) {
    return {e.Number(), e.Source(), e.Description()};
  }
  return {};
}

com::ObjectPtr New(const char* progid) { return com::CreateObject(progid); }

com::Variant Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>& args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

// Lets a braced list be passed; anything Invoke writes back into the arguments is lost with the
// temporary vector.
com::Variant Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>&& args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

}  // namespace fwtest
