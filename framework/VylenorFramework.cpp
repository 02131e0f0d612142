// The framework stand-ins: configuration, log, SQL-literal formatter and the membership directory's user.
#include "Classes.h"
#include "com/Registry.h"

namespace {

const com::ClassEntry kClasses[] = {
    {"Vylenor.Configuration", "Configuration", mts::TxAttribute::None, &vylenor::NewConfiguration},
    {"Vylenor.Log", "Log", mts::TxAttribute::None, &vylenor::NewLog},
    {"VylLibrary.Utilities", "Utilities", mts::TxAttribute::None, &vylenor::NewUtilities},
    {"VylMembership.User", "User", mts::TxAttribute::None, &vylenor::NewMembershipUser},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
