#pragma once
// One member list per interface. A library's interface header lists each member once, in slot order:
//
//   #define ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS(X) (each line but the last ending in a backslash)
//     X(Method, int32_t, CreateContractLine, (int32_t i_lHeaderId, const com::Variant& i_v))
//     X(Get, std::string, Name, ())
//     X(Put, void, Name, (const std::string& i_sName))
//
// kind is Method, Get (property read) or Put (property assignment, the value last); a property's C++ members
// are Get<Name> and Put<Name>. Prop is a read-only property whose C++ member carries the property's own name
// (X(Prop, std::string, Value, ()) declares Value()). The same list then declares the interface, the class's
// overrides and its table:
//
//   class IContractLine : public com::Object { public: ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS(ZEQO_PURE_MEMBER) };
//   class ContractLine final : public IContractLine {
//    public:
//     ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS(ZEQO_OVERRIDE_MEMBER)
//     ZEQO_DISPATCH_TABLE(ContractLine, ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS)
//   };
//
// A member left out of the class fails to compile; one left out of the table cannot happen.
#include "com/Dispatch.h"

#define ZEQO_MEMBER_NAME_Method(name) name
#define ZEQO_MEMBER_NAME_Get(name) Get##name
#define ZEQO_MEMBER_NAME_Put(name) Put##name
#define ZEQO_MEMBER_NAME_Prop(name) name
#define ZEQO_DISPATCH_KIND_Method Method
#define ZEQO_DISPATCH_KIND_Get Get
#define ZEQO_DISPATCH_KIND_Put Put
#define ZEQO_DISPATCH_KIND_Prop Get

#define ZEQO_PURE_MEMBER(kind, R, name, params) virtual R ZEQO_MEMBER_NAME_##kind(name) params = 0;
#define ZEQO_OVERRIDE_MEMBER(kind, R, name, params) R ZEQO_MEMBER_NAME_##kind(name) params override;
#define ZEQO_DISPATCH_ENTRY_(kind, R, name, params) \
  .ZEQO_DISPATCH_KIND_##kind(#name, &ZeqoSelf_::ZEQO_MEMBER_NAME_##kind(name))

// The names of a list's members for the class table: const char* const kNames[] = {ZEQO_MEMBER_NAMES(LIST)};
#define ZEQO_MEMBER_NAME_(kind, R, name, params) #name,
#define ZEQO_MEMBER_NAMES(LIST) LIST(ZEQO_MEMBER_NAME_) nullptr

// The class's member table built from its interface's list.
#define ZEQO_DISPATCH_TABLE(Class, LIST)                                                                      \
  const ::com::DispatchTable* Dispatch() const override {                                                     \
    using ZeqoSelf_ = Class;                                                                                  \
    static const ::com::DispatchTable t = ::com::DispatchBuilder<Class>() LIST(ZEQO_DISPATCH_ENTRY_).Build(); \
    return &t;                                                                                                \
  }

// The same table defined outside the class, for a class that declares Dispatch() and keeps its table in its
// own file.
#define ZEQO_DEFINE_DISPATCH(Class, LIST)                                                                     \
  const ::com::DispatchTable* Class::Dispatch() const {                                                       \
    using ZeqoSelf_ = Class;                                                                                  \
    static const ::com::DispatchTable t = ::com::DispatchBuilder<Class>() LIST(ZEQO_DISPATCH_ENTRY_).Build(); \
    return &t;                                                                                                \
  }
