#pragma once
// Interface of "ZeqoUtility.FormCache", the per-session cache of posted form fields, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IFormCache in slot order.
#define ZEQO_UTILITY_FORMCACHE_MEMBERS(X)                                                                          \
  /* Opens the cache of the session, container and key; an empty key, or one whose file is gone, starts a          \
     new cache under a new time key, which comes back in io_sCacheKey. Container and key hold only letters,        \
     digits, "-" and "_". */                                                                                       \
  X(Method, void, InitializeCache,                                                                                 \
    (int32_t i_sSessionId, const std::string& i_sContainerId, com::Variant& io_sCacheKey))                         \
  /* Merges a posted form (i_vRequestForm) into the cache and saves it; i_aForcedElements is optional. */          \
  X(Method, std::string, UpdateCache, (const com::Variant& i_vRequestForm, const com::Variant& i_aForcedElements)) \
  X(Method, void, ReleaseCache, ())                                                                                \
  /* Releases the cache and deletes this instance's own file; the arguments are not used. */                       \
  X(Method, void, DeleteCache,                                                                                     \
    (int32_t i_sSessionId, const std::string& i_sContainerId, const std::string& i_sCacheKey))                     \
  X(Method, std::string, GetValueFromCache, (const std::string& i_sVarName))                                       \
  X(Method, void, UpdateValueInCache, (const com::Variant& i_aVarName, const com::Variant& i_aVarValue))           \
  X(Method, bool, CheckIfAtleastOneFieldExists, (const com::Variant& i_aVarName))                                  \
  /* Deletes the files of the cache folder last modified before 00:00 of yesterday. */                             \
  X(Method, void, DeleteCacheGarbage, ())                                                                          \
  /* An array of booleans with the indexes of i_aVarName, or Empty when nothing is cached. */                      \
  X(Method, com::Variant, CheckIfFieldExists, (const com::Variant& i_aVarName))

namespace ZeqoUtility {

class IFormCache : public com::Object {
 public:
  ZEQO_UTILITY_FORMCACHE_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoUtility
