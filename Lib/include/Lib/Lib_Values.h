#pragma once
// The tests the components make of a value read from a record or passed by a caller, each under the name of
// what it tests: several look alike and differ on Null, on text and on numbers.
#include "com/Variant.h"

namespace Lib {

// Empty, Missing, Null, or text of spaces only: a value written as NULL.
bool IsNullOrBlank(const com::Variant& v);
// Empty, or a value whose text is spaces only; Null is not blank text.
bool IsBlankText(const com::Variant& v);
// Not Null and true by the platform's conversion (a non-zero number, "True"): a yes/no flag.
bool IsTrue(const com::Variant& v);
// Neither Null nor Empty, and a number other than zero (13 for text that is no number).
bool IsNonZero(const com::Variant& v);

}  // namespace Lib
