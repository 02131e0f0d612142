// The framework stand-ins: configuration, log, SQL-literal formatter and the membership directory's user.
#include "Classes.h"
#include "VylenorFramework/Configuration.h"
#include "VylenorFramework/Log.h"
#include "VylenorFramework/MembershipUser.h"
#include "VylenorFramework/Utilities.h"
#include "com/Registry.h"

namespace {

// Each list expands the interface's own member macro, so the names come in the same order as that
// interface's slots.
const char* const kConfigurationMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_VYLENOR_CONFIGURATION_MEMBERS)};
const char* const kLogMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_VYLENOR_LOG_MEMBERS)};
const char* const kUtilitiesMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_VYLLIBRARY_UTILITIES_MEMBERS)};
const char* const kUserMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_VYLMEMBERSHIP_USER_MEMBERS)};

// Each entry gives a programmatic identifier, a short class name, a transaction attribute, the
// factory that makes an object and that class's member names; all four classes here take
// TxAttribute::None.
const com::ClassEntry kClasses[] = {
    {"Vylenor.Configuration", "Configuration", mts::TxAttribute::None, &vylenor::NewConfiguration,
     kConfigurationMembers},
    {"Vylenor.Log", "Log", mts::TxAttribute::None, &vylenor::NewLog, kLogMembers},
    {"VylLibrary.Utilities", "Utilities", mts::TxAttribute::None, &vylenor::NewUtilities, kUtilitiesMembers},
    {"VylMembership.User", "User", mts::TxAttribute::None, &vylenor::NewMembershipUser, kUserMembers},
};

}  // namespace

// Exposes the four classes of kClasses as this component library.
ZEQO_COMPONENT_LIBRARY(kClasses)
