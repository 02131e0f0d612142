#pragma once
// "ZeqoGeneral.RIChecker": answers the framework, before it deletes a master row, whether a contract or
// alert row of this system still refers to it. Its default interface has no operations; it implements the
// framework's IReferentialIntegrity. No transaction attribute; it changes no data.
#include <string>

#include "com/Object.h"

namespace ZeqoGeneral {

// The framework's interface, in slot order. Arguments are taken by reference and left unchanged.
class IReferentialIntegrity : public com::Object {
 public:
  // Always True.
  virtual bool BeforeDelete(std::string& i_sOrigin, com::Variant& i_aKeys, com::Variant& i_aValues) = 0;
  // i_aKeys and i_aValues: one-dimensional arrays of key column names and values at the same positions.
  // True when a row of this system still holds the origin's key; False for an origin it does not know.
  virtual bool Exists(std::string& i_sOrigin, com::Variant& i_aKeys, com::Variant& i_aValues) = 0;
};

}  // namespace ZeqoGeneral
