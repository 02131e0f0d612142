// The class table of the library and its four entry points.
#include "Classes.h"
#include "ZeqoContract/Contract.h"
#include "com/Registry.h"

namespace {

const char* const kContractMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_CONTRACT_CONTRACT_MEMBERS)};

const com::ClassEntry kClasses[] = {
    {"ZeqoContract.Contract", "Contract", mts::TxAttribute::None, &ZeqoContract::NewContract, kContractMembers},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
