#pragma once
// The transaction attribute of a class, as its class table and the registry state it. What each one means at
// run time is the transaction layer's affair (platform/mts); the runtime only carries it to creation.
#include <string>

namespace com {

enum class TxAttribute { None, NotSupported, Supported, Required };
const char* AttributeName(TxAttribute a);
TxAttribute AttributeFromName(const std::string& name);  // unknown text means None

}  // namespace com

// The names class tables have always used (mts::TxAttribute::Required).
namespace mts {
using com::AttributeFromName;
using com::AttributeName;
using com::TxAttribute;
}  // namespace mts
