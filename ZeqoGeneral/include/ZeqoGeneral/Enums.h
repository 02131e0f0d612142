#pragma once
// "ZeqoGeneral.Enums" (interface _Enums): a class without operations that carries the library's own
// enumerations for the suite's callers. No operation of the library uses them.
#include <cstdint>

#include "com/Object.h"

namespace EAllOrSpecific {
enum Value : int32_t { All = 1, Specific = 2 };
}
namespace ETermsAndConditions {
enum Value : int32_t {
  PaymentTerm = 1,
  PaymentMethod = 2,
  DeliveryTerm = 3,
  DeliveryMethod = 4,
  PackagingTerm = 5,
  WarrantyTerm = 6,
  PenaltyTerm = 7
};
}

namespace ZeqoGeneral {

class IEnums : public com::Object {};

}  // namespace ZeqoGeneral
