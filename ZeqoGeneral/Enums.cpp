// "ZeqoGeneral.Enums": no operations; it carries the library's enumerations (include/ZeqoGeneral/Enums.h).
#include "ZeqoGeneral/Enums.h"
#include "Classes.h"
#include "com/Dispatch.h"

namespace ZeqoGeneral {

namespace {

class Enums final : public IEnums {
 public:
  const char* ClassName() const override { return "ZeqoGeneral.Enums"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<Enums>().Build();
    return &t;
  }
};

}  // namespace

com::ObjectPtr NewEnums() { return std::make_shared<Enums>(); }

}  // namespace ZeqoGeneral
