#pragma once
// Member tables for call by name. A class lists each member once; the binding derives the argument
// conversions from the C++ signature:
//   T, const T&       by value (Long, Integer, Double, Single, Boolean, Byte, Currency, Date, text, objects)
//   T&                by reference: the final value is written back to the caller's argument
//   Variant, const Variant&  any value, Missing when omitted
//   Variant&          the caller's argument itself (Missing when omitted)
// An omitted argument is Missing, as if passed so: a typed parameter given Missing fails with 449, and so does a
// Variant parameter whose Missing the member converts (the Missing names its position). Surplus arguments fail
// with 450. Errors are never rewritten on their way out of a member.
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/Object.h"
#include "com/Text.h"

namespace com {

class DispatchTable {
 public:
  using Fn = std::function<Variant(Object&, std::span<Variant>)>;
  struct Member {
    std::string name;
    Fn method, get, put;
  };
  DispatchTable() = default;
  // The members move with their table; the members last found are found again after the move.
  DispatchTable(DispatchTable&& o) noexcept : members_(std::move(o.members_)), index_(std::move(o.index_)) {}
  void Add(std::string name, DispKind kind, Fn fn, int arity);
  const Member* Find(std::string_view name) const;  // case ignored
  // Runs the member inside the object's call scope (its context becomes the current one).
  Variant Call(Object& self, std::string_view name, DispKind kind, std::span<Variant> args) const;
  const std::vector<Member>& Members() const { return members_; }

 private:
  std::vector<Member> members_;
  ByText<size_t> index_;  // found by a view of the name, lowered without a copy when it is short
  // The members last found, by a mix of the name's length and end letters: a caller calls the few members of a
  // class by the same names again and again, and such a name is found here without being lowered and hashed.
  // Only ever members of this table, so a wrong guess costs one comparison.
  static constexpr size_t kRecent = 32;  // the top five bits of the mix in Find
  mutable std::array<std::atomic<const Member*>, kRecent> recent_{};
};

namespace detail {

[[noreturn]] void RaiseArgNotOptional(size_t pos);  // pos 0-based, named from 1
[[noreturn]] void RaiseWrongArgCount();
ObjectPtr ObjectArg(const Variant& v);  // Nothing for Empty/Missing-free objects, 13 for non-objects
[[noreturn]] void RaiseWrongObjectType();
// Rethrows the error being handled; a type mismatch names the argument (pos 0-based, named from 1).
[[noreturn]] void RethrowForArgument(size_t pos);

template <class V>
struct Conv;
template <>
struct Conv<int32_t> {
  static int32_t From(const Variant& v) { return v.ToLong(); }
};
template <>
struct Conv<int16_t> {
  static int16_t From(const Variant& v) { return v.ToInteger(); }
};
template <>
struct Conv<uint8_t> {
  static uint8_t From(const Variant& v) { return v.ToByte(); }
};
template <>
struct Conv<double> {
  static double From(const Variant& v) { return v.ToDouble(); }
};
template <>
struct Conv<float> {
  static float From(const Variant& v) { return v.ToSingle(); }
};
template <>
struct Conv<bool> {
  static bool From(const Variant& v) { return v.ToBool(); }
};
template <>
struct Conv<Currency> {
  static Currency From(const Variant& v) { return v.ToCurrency(); }
};
template <>
struct Conv<Date> {
  static Date From(const Variant& v) { return v.ToDate(); }
};
template <>
struct Conv<std::string> {
  static std::string From(const Variant& v) { return v.ToString(); }
};
template <class X>
struct Conv<std::shared_ptr<X>> {
  static std::shared_ptr<X> From(const Variant& v) {
    ObjectPtr o = ObjectArg(v);
    if (!o) return nullptr;
    auto p = std::dynamic_pointer_cast<X>(o);
    if (!p) RaiseWrongObjectType();
    return p;
  }
};

// How one parameter is taken from, and written back to, the caller's argument.
template <class P>
struct Param {
  using V = std::remove_cvref_t<P>;
  static constexpr bool kByRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
  V held;
  Param(Variant& a, size_t pos) : held(Take(a, pos)) {}
  static V Take(Variant& a, size_t pos) {
    if (a.IsMissing()) RaiseArgNotOptional(pos);
    try {
      return Conv<V>::From(a);
    } catch (const Error&) {
      RethrowForArgument(pos);
    }
  }
  P Pass() { return static_cast<P>(held); }
  void Back(Variant& a) {
    if constexpr (kByRef) a = Variant(held);
  }
};
// A Variant parameter that is Missing gets a Missing that names its position.
template <>
struct Param<Variant> {
  Variant held;
  Param(Variant& a, size_t pos) : held(a.IsMissing() ? Variant::MissingArgument(pos) : a) {}
  Variant Pass() { return held; }
  void Back(Variant&) {}
};
template <>
struct Param<const Variant&> {
  const Variant* arg;
  Variant missing;  // held by value: the parameter is moved into place after it is made
  Param(Variant& a, size_t pos) : arg(&a), missing(a.IsMissing() ? Variant::MissingArgument(pos) : Variant()) {}
  const Variant& Pass() { return arg->IsMissing() ? missing : *arg; }
  void Back(Variant&) {}
};
template <>
struct Param<Variant&> {
  Variant* held;
  Param(Variant& a, size_t pos) : held(&a) {
    if (a.IsMissing()) a = Variant::MissingArgument(pos);
  }
  Variant& Pass() { return *held; }
  void Back(Variant&) {}
};

template <class R>
Variant Ret(R&& r) {
  return Variant(std::forward<R>(r));
}

template <class M>
struct MemberTraits;
template <class T, class R, class... A>
struct MemberTraits<R (T::*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
  static constexpr size_t kArity = sizeof...(A);
};
template <class T, class R, class... A>
struct MemberTraits<R (T::*)(A...) const> : MemberTraits<R (T::*)(A...)> {};

template <class T, class M, class... A, size_t... I>
Variant InvokeWith(T& self, M pmf, std::span<Variant> args, std::tuple<A...>*, std::index_sequence<I...>) {
  using R = typename MemberTraits<M>::Ret;
  std::tuple<Param<A>...> params{Param<A>(args[I], I)...};
  if constexpr (std::is_void_v<R>) {
    (self.*pmf)(std::get<I>(params).Pass()...);
    (std::get<I>(params).Back(args[I]), ...);
    return Variant();
  } else {
    Variant r = Ret((self.*pmf)(std::get<I>(params).Pass()...));
    (std::get<I>(params).Back(args[I]), ...);
    return r;
  }
}

// Pads omitted trailing arguments with Missing so every parameter has a slot to bind to: the call then answers
// exactly as one that passes them as Missing.
Variant CallPadded(std::span<Variant> args, size_t arity, const std::function<Variant(std::span<Variant>)>& f);

}  // namespace detail

template <class T>
class DispatchBuilder {
 public:
  template <class M>
  DispatchBuilder& Method(std::string name, M pmf) {
    table_.Add(std::move(name), DispKind::Method, Bind(pmf), detail::MemberTraits<M>::kArity);
    return *this;
  }
  template <class M>
  DispatchBuilder& Get(std::string name, M pmf) {
    table_.Add(std::move(name), DispKind::PropertyGet, Bind(pmf), detail::MemberTraits<M>::kArity);
    return *this;
  }
  // The value to assign arrives as the last argument, after any index arguments.
  template <class M>
  DispatchBuilder& Put(std::string name, M pmf) {
    table_.Add(std::move(name), DispKind::PropertyPut, Bind(pmf), detail::MemberTraits<M>::kArity);
    return *this;
  }
  // A custom entry for members whose arguments need hand handling.
  DispatchBuilder& Raw(std::string name, DispKind kind, std::function<Variant(T&, std::span<Variant>)> f) {
    table_.Add(
        std::move(name), kind, [f = std::move(f)](Object& o, std::span<Variant> a) { return f(static_cast<T&>(o), a); },
        -1);
    return *this;
  }
  DispatchTable Build() { return std::move(table_); }

 private:
  template <class M>
  static DispatchTable::Fn Bind(M pmf) {
    using Tr = detail::MemberTraits<M>;
    return [pmf](Object& o, std::span<Variant> args) -> Variant {
      if (args.size() > Tr::kArity) detail::RaiseWrongArgCount();
      return detail::CallPadded(args, Tr::kArity, [&](std::span<Variant> full) {
        return detail::InvokeWith(static_cast<T&>(o), pmf, full, static_cast<typename Tr::Args*>(nullptr),
                                  std::make_index_sequence<Tr::kArity>{});
      });
    };
  }
  DispatchTable table_;
};

}  // namespace com
