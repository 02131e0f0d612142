// The class table of the library and its four entry points.
#include "Classes.h"
#include "ZeqoContractMTS/ContractLine.h"
#include "com/Registry.h"

namespace {

const char* const kContractLineMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_CONTRACTLINE_MEMBERS)};

const com::ClassEntry kClasses[] = {
    {"ZeqoContractMTS.ContractLine", "ContractLine", mts::TxAttribute::Required, &ZeqoContractMTS::NewContractLine,
     kContractLineMembers},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
