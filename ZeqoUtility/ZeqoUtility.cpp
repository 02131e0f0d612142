// The class table of the library and its four entry points.
#include "Classes.h"
#include "ZeqoUtility/ErrorHandler.h"
#include "ZeqoUtility/FileSystem.h"
#include "ZeqoUtility/FormCache.h"
#include "ZeqoUtility/General.h"
#include "ZeqoUtility/Parameter.h"
#include "ZeqoUtility/String.h"
#include "ZeqoUtility/VylsWrapper.h"
#include "com/Registry.h"

namespace {

// Each name list is expanded from the same member macro as its interface, so the names keep the
// slot order of the methods they dispatch to.
const char* const kStringMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_UTILITY_STRING_MEMBERS)};
const char* const kFileSystemMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_UTILITY_FILESYSTEM_MEMBERS)};
const char* const kFormCacheMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_UTILITY_FORMCACHE_MEMBERS)};
const char* const kGeneralMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_UTILITY_GENERAL_MEMBERS)};
const char* const kParameterMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_UTILITY_PARAMETER_MEMBERS)};
const char* const kVylsWrapperMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_UTILITY_VYLSWRAPPER_MEMBERS)};
const char* const kErrorHandlerMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_UTILITY_ERRORHANDLER_MEMBERS)};

// One row per class: its class name, short name, no transaction attribute, factory and member
// names.
const com::ClassEntry kClasses[] = {
    {"ZeqoUtility.String", "String", mts::TxAttribute::None, &ZeqoUtility::NewString, kStringMembers},
    {"ZeqoUtility.FileSystem", "FileSystem", mts::TxAttribute::None, &ZeqoUtility::NewFileSystem, kFileSystemMembers},
    {"ZeqoUtility.FormCache", "FormCache", mts::TxAttribute::None, &ZeqoUtility::NewFormCache, kFormCacheMembers},
    {"ZeqoUtility.General", "General", mts::TxAttribute::None, &ZeqoUtility::NewGeneral, kGeneralMembers},
    {"ZeqoUtility.Parameter", "Parameter", mts::TxAttribute::None, &ZeqoUtility::NewParameter, kParameterMembers},
    {"ZeqoUtility.VylsWrapper", "VylsWrapper", mts::TxAttribute::None, &ZeqoUtility::NewVylsWrapper,
     kVylsWrapperMembers},
    {"ZeqoUtility.ErrorHandler", "ErrorHandler", mts::TxAttribute::None, &ZeqoUtility::NewErrorHandler,
     kErrorHandlerMembers},
};

}  // namespace

// The macro builds the library's entry points around kClasses, so a class is reachable through
// them only once it has a row in that table.
ZEQO_COMPONENT_LIBRARY(kClasses)
