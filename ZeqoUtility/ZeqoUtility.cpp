// The class table of the library and its four entry points.
#include "Classes.h"
#include "com/Registry.h"

namespace {

const com::ClassEntry kClasses[] = {
    {"ZeqoUtility.String", "String", mts::TxAttribute::None, &ZeqoUtility::NewString},
    {"ZeqoUtility.FileSystem", "FileSystem", mts::TxAttribute::None, &ZeqoUtility::NewFileSystem},
    {"ZeqoUtility.FormCache", "FormCache", mts::TxAttribute::None, &ZeqoUtility::NewFormCache},
    {"ZeqoUtility.General", "General", mts::TxAttribute::None, &ZeqoUtility::NewGeneral},
    {"ZeqoUtility.Parameter", "Parameter", mts::TxAttribute::None, &ZeqoUtility::NewParameter},
    {"ZeqoUtility.VylsWrapper", "VylsWrapper", mts::TxAttribute::None, &ZeqoUtility::NewVylsWrapper},
    {"ZeqoUtility.ErrorHandler", "ErrorHandler", mts::TxAttribute::None, &ZeqoUtility::NewErrorHandler},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
