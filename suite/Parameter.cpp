// "HalvexUtility.Parameter": the suite parameters, read from the product parameters of "ZeqoUtility.Parameter",
// which it asks by name.
#include "Suite/Parameter.h"

#include <memory>

#include "SuiteClasses.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

class Parameter final : public IParameter {
 public:
  ZEQO_HALVEXUTILITY_PARAMETER_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kParameterSource; }
  ZEQO_DISPATCH_TABLE(Parameter, ZEQO_HALVEXUTILITY_PARAMETER_MEMBERS)
};

// Each call creates a new "ZeqoUtility.Parameter" object, forwards the name, and returns its value
// unchanged. Any error it raises propagates to the caller.
com::Variant Parameter::GetParameter(const std::string& i_sParamName) {
  ZEQO_CALL_SCOPE;
  return com::CallMethod(com::CreateObject("ZeqoUtility.Parameter"), "GetParameter", {com::Variant(i_sParamName)});
}

com::ObjectPtr NewParameter() { return std::make_shared<Parameter>(); }

// The member names generated from the member list are passed to the registration.
const char* const kMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_HALVEXUTILITY_PARAMETER_MEMBERS)};
const ClassRegistration kRegistration{
    {"HalvexUtility.Parameter", "Parameter", mts::TxAttribute::None, &NewParameter, kMembers}};

}  // namespace

}  // namespace suite
