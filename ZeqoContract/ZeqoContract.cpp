// The class table of the library and its four entry points.
#include "Classes.h"
#include "com/Registry.h"

namespace {

const com::ClassEntry kClasses[] = {
    {"ZeqoContract.Contract", "Contract", mts::TxAttribute::None, &ZeqoContract::NewContract},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
