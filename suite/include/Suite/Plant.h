#pragma once
// Interface of "HalvexGeneral.Plant", the suite's plant component (a stand-in): a plant's details, kept in the
// common database (see Suite/ErpSetup.h).
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of IPlant in slot order: X(kind, result, name, (parameters)).
#define ZEQO_HALVEXGENERAL_PLANT_MEMBERS(X)                                                                                  \
  /* The plant's details as an array 0 to 3: PLANTCODE, PLANTNAME, COMPANYCODE (NULL as ""), KNXID (the       \
     plant's link identifier for the ERP exchange, a Long). An unknown plant fails with 5. */                 \
  X(Method, com::Variant, GetPlantDetails, (std::string & i_sPlantCode))

namespace suite {

constexpr const char* kPlantSource = "HalvexGeneral.Plant";

class IPlant : public com::Object {
 public:
  ZEQO_HALVEXGENERAL_PLANT_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
