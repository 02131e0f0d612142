// The class table of the library and its four entry points.
#include "Classes.h"
#include "ZeqoContractSIL/Contract.h"
#include "com/Registry.h"

namespace {

const char* const kContractMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_CONTRACTSIL_CONTRACT_MEMBERS)};
const com::ClassEntry kClasses[] = {
    {"ZeqoContractSIL.Contract", "Contract", mts::TxAttribute::NotSupported, &ZeqoContractSIL::NewContract,
     kContractMembers},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
