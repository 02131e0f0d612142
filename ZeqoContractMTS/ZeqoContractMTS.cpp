// The class table of the library and its four entry points.
#include "Classes.h"
#include "ZeqoContractMTS/Contract.h"
#include "ZeqoContractMTS/ContractLine.h"
#include "com/Registry.h"

namespace {

// The member names come from each interface's member macro, so this list follows the slot order
// that the interface declares.
const char* const kContractLineMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS)};
const char* const kContractMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_CONTRACTMTS_CONTRACT_MEMBERS)};

// Each entry pairs a registered class name with its short name, its factory and its member names,
// and marks both classes as requiring a transaction.
const com::ClassEntry kClasses[] = {
    {"ZeqoContractMTS.ContractLine", "ContractLine", mts::TxAttribute::Required, &ZeqoContractMTS::NewContractLine,
     kContractLineMembers},
    {"ZeqoContractMTS.Contract", "Contract", mts::TxAttribute::Required, &ZeqoContractMTS::NewContract,
     kContractMembers},
};

}  // namespace

// Publishes kClasses as the library's class table.
ZEQO_COMPONENT_LIBRARY(kClasses)
