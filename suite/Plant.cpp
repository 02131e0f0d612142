// "HalvexGeneral.Plant": the details of a plant from the common database (see Suite/ErpSetup.h).
#include "Suite/Plant.h"

#include <memory>

#include "ReadRows.h"
#include "SqlText.h"
#include "SuiteClasses.h"
#include "com/Dispatch.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

class Plant final : public IPlant {
 public:
  ZEQO_HALVEXGENERAL_PLANT_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kPlantSource; }
  ZEQO_DISPATCH_TABLE(Plant, ZEQO_HALVEXGENERAL_PLANT_MEMBERS)
};

// The plant code is quoted through SqlText. It is also passed to ReadOne as the identifier of the
// plant being read.
Variant Plant::GetPlantDetails(std::string& i_sPlantCode) {
  ZEQO_CALL_SCOPE;
  std::vector<Variant> row = ReadOne(
      kPlantSource, "The plants",
      "SELECT PLANTCODE, PLANTNAME, COMPANYCODE, KNXID FROM HALVEXPLANT WHERE PLANTCODE = " + SqlText(i_sPlantCode),
      "The plant", i_sPlantCode);
  // NULL columns become empty strings, so the caller never sees NULL.
  for (Variant& v : row)
    if (v.IsNull()) v = Variant("");
  // The array holds the plant code, plant name, company code and KNXID, in SELECT order.
  return com::ArrayOf(std::move(row));
}

com::ObjectPtr NewPlant() { return std::make_shared<Plant>(); }

const ClassRegistration kRegistration{{"HalvexGeneral.Plant", "Plant", mts::TxAttribute::None, &NewPlant}};

}  // namespace

}  // namespace suite
