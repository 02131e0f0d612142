#pragma once
// Interface of "ZeqoUtility.FormCache", the per-session cache of posted form fields, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Object.h"

namespace ZeqoUtility {

class IFormCache : public com::Object {
 public:
  // Opens the cache of the session, container and key; an empty key, or one whose file is gone, starts a
  // new cache under a new time key, which comes back in io_sCacheKey. Container and key hold only letters,
  // digits, "-" and "_".
  virtual void InitializeCache(int32_t i_sSessionId, const std::string& i_sContainerId, com::Variant& io_sCacheKey) = 0;
  // Merges a posted form (i_vRequestForm) into the cache and saves it; i_aForcedElements is optional.
  virtual std::string UpdateCache(const com::Variant& i_vRequestForm, const com::Variant& i_aForcedElements) = 0;
  virtual void ReleaseCache() = 0;
  // Releases the cache and deletes this instance's own file; the arguments are not used.
  virtual void DeleteCache(int32_t i_sSessionId, const std::string& i_sContainerId, const std::string& i_sCacheKey) = 0;
  virtual std::string GetValueFromCache(const std::string& i_sVarName) = 0;
  virtual void UpdateValueInCache(const com::Variant& i_aVarName, const com::Variant& i_aVarValue) = 0;
  virtual bool CheckIfAtleastOneFieldExists(const com::Variant& i_aVarName) = 0;
  // Deletes the files of the cache folder last modified before 00:00 of yesterday.
  virtual void DeleteCacheGarbage() = 0;
  // An array of booleans with the indexes of i_aVarName, or Empty when nothing is cached.
  virtual com::Variant CheckIfFieldExists(const com::Variant& i_aVarName) = 0;
};

}  // namespace ZeqoUtility
