// The class table of the library and its four entry points.
#include "Classes.h"
#include "com/Registry.h"

namespace {

const com::ClassEntry kClasses[] = {
    {"ZeqoGeneralMTS.Attachment", "Attachment", mts::TxAttribute::Required, &ZeqoGeneralMTS::NewAttachment},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
