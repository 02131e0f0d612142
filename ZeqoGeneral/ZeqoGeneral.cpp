// The class table of the library and its four entry points.
#include "Classes.h"
#include "com/Registry.h"

namespace {

const com::ClassEntry kClasses[] = {
    {"ZeqoGeneral.Alert", "Alert", mts::TxAttribute::Supported, &ZeqoGeneral::NewAlert},
    {"ZeqoGeneral.Enums", "Enums", mts::TxAttribute::None, &ZeqoGeneral::NewEnums},
    {"ZeqoGeneral.RIChecker", "RIChecker", mts::TxAttribute::None, &ZeqoGeneral::NewRIChecker},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
