#pragma once
// Interface of the test class "ZeqoTest.Echo", in slot order.
#include <string>

#include "com/Object.h"

namespace ZeqoTestLib {

class IEcho : public com::Object {
 public:
  virtual com::Variant Echo(const com::Variant& v) = 0;
  virtual std::string TypeOf(const com::Variant& v) = 0;
  virtual std::string Optional(const std::string& a, const com::Variant& b) = 0;
  virtual void ReplaceDict(com::Variant& io_oDic) = 0;
  virtual int32_t AddLong(int32_t a, int32_t b) = 0;
  virtual void Twice(int32_t& io_lValue) = 0;
  virtual com::ObjectPtr MakeObject() = 0;
  virtual void Raise(int32_t number, const std::string& description) = 0;
  virtual std::string GetName() = 0;
  virtual void PutName(const std::string& name) = 0;
  virtual com::Variant GetItem(const com::Variant& key) = 0;
  virtual void PutItem(const com::Variant& key, const com::Variant& value) = 0;
};

}  // namespace ZeqoTestLib
