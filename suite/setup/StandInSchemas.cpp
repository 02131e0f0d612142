#include "Suite/StandInSchemas.h"

#include "Suite/CategorySetup.h"
#include "Suite/CurrencySetup.h"
#include "Suite/RFIResponseSetup.h"
#include "Suite/ReferentialCheckerSetup.h"
#include "Suite/UserSetup.h"
#include "Suite/ErpSetup.h"
#include "Suite/WorkflowSetup.h"
#include "Suite/PeriodSetup.h"
#include "Suite/ResponseProcessorSetup.h"
#include "Suite/AttributeSetup.h"

namespace suite {

// One line per stand-in that keeps a table; a new stand-in adds its own at the end.
void CreateStandInSchemas(const std::string& connectionString) {
  CreateCurrencySchema(connectionString);
  CreateReferentialSchema(connectionString);
  CreateRFIResponseSchema(connectionString);
  CreateUserSchema(connectionString);
  CreateErpSchema(connectionString);
  CreateWorkflowSchema(connectionString);
  CreateCategorySchema(connectionString);
  CreatePeriodSchema(connectionString);
  CreateCostReductionSchema(connectionString);
  CreateAttributeSchema(connectionString);
}

}  // namespace suite
