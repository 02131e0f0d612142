// "ZeqoUtility.Parameter": a product parameter from the configuration of the application that applies.
#include "ZeqoUtility/Parameter.h"

#include "Classes.h"
#include "Config.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "com/Dispatch.h"
#include "mts/ObjectContext.h"

namespace ZeqoUtility {

namespace {

class Parameter final : public IParameter {
 public:
  ZEQO_UTILITY_PARAMETER_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoUtility.Parameter"; }
  ZEQO_DISPATCH_TABLE(Parameter, ZEQO_UTILITY_PARAMETER_MEMBERS)
};

std::string Parameter::GetParameter(const std::string& i_sParamName) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.Parameter", "GetParameter",
      [&](Lib::Query& q) -> std::string {
        // Attaches a message naming the parameter to this call's query before any configuration is
        // read.
        q.SetInfo(com::Variant("Retrieving " + i_sParamName + " failed"));
        com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
        const char* section;
        // "Fenwa" is tried first, so when both applications are configured its section wins.
        if (config::IsConfigured(oConfig, "Fenwa")) {
          config::Select(oConfig, "Fenwa");
          section = "TENDARAPARAMETERS";
        } else if (config::IsConfigured(oConfig, "Strevo")) {
          config::Select(oConfig, "Strevo");
          section = "GLOBAL";
        } else {
          // With neither application configured, no value is read and empty text comes back.
          return {};
        }
        // Read from the section chosen above, under the application just selected, and returned as
        // text.
        return config::Value(oConfig, section, i_sParamName).ToString();
      },
      Lib::Trap::UnlessPending);
}

}  // namespace

com::ObjectPtr NewParameter() { return std::make_shared<Parameter>(); }

}  // namespace ZeqoUtility
