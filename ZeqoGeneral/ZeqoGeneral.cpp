// The class table of the library and its four entry points.
#include "Classes.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoGeneral/RIChecker.h"
#include "com/Registry.h"

namespace {

// Built from the same member macro as the class's dispatch table, so the registered names follow
// the declared members.
const char* const kAlertMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_GENERAL_ALERT_MEMBERS)};
const char* const kRICheckerMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_GENERAL_RICHECKER_MEMBERS)};
const char* const kNoMembers[] = {nullptr};

// Class name, short name, transaction attribute and factory for each class; only Alert is
// registered as supporting transactions.
const com::ClassEntry kClasses[] = {
    {"ZeqoGeneral.Alert", "Alert", mts::TxAttribute::Supported, &ZeqoGeneral::NewAlert, kAlertMembers},
    {"ZeqoGeneral.Enums", "Enums", mts::TxAttribute::None, &ZeqoGeneral::NewEnums, kNoMembers},
    {"ZeqoGeneral.RIChecker", "RIChecker", mts::TxAttribute::None, &ZeqoGeneral::NewRIChecker, kRICheckerMembers},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
