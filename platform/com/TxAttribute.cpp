/*
 * Maps each transaction attribute to its name and back. An unknown value, or a name spelt or cased
 * differently from these four, falls back to None.
 */
#include "com/TxAttribute.h"

namespace com {

const char* AttributeName(TxAttribute a) {
  switch (a) {
    case TxAttribute::None: return "None";
    case TxAttribute::NotSupported: return "NotSupported";
    case TxAttribute::Supported: return "Supported";
    case TxAttribute::Required: return "Required";
  }
  return "None";
}

TxAttribute AttributeFromName(const std::string& name) {
  if (name == "NotSupported") return TxAttribute::NotSupported;
  if (name == "Supported") return TxAttribute::Supported;
  if (name == "Required") return TxAttribute::Required;
  return TxAttribute::None;
}

}  // namespace com
