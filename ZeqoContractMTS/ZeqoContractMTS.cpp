// The class table of the library and its four entry points.
#include "Classes.h"
#include "com/Registry.h"

namespace {

const com::ClassEntry kClasses[] = {
    {"ZeqoContractMTS.ContractLine", "ContractLine", mts::TxAttribute::Required, &ZeqoContractMTS::NewContractLine},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
