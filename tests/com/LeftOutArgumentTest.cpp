// A trailing argument left out of a call by name answers exactly as the same argument passed as Missing: 449
// where the member needs the value (a typed parameter, or a Variant that the member converts), naming the
// argument; the member's own errors pass unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/Dispatch.h"
#include "com/SafeArray.h"
#include "support/Errors.h"

using namespace com;

using zeqo::test::Caught;

namespace {

class Optionals final : public Object {
 public:
  int32_t Scale(int32_t value, const Variant& factor) { return factor.IsMissing() ? value : value * factor.ToLong(); }
  std::string Text(const Variant& v) { return v.ToString(); }
  std::string Pair(const Variant& a, Variant b) { return a.ToString() + b.ToString(); }
  bool Before(const Variant& a, const Variant& b) { return *Compare(a, b) < 0; }
  int32_t Count(const Variant& a) { return static_cast<int32_t>(a.Arr().Size()); }
  Date Day(const Variant& d, const Variant&) { return d.ToDate(); }
  bool Flag(int32_t, Variant& io_b) { return io_b.ToBool(); }
  void Own(const Variant&) { Raise(err::TypeMismatch, "Test.Optionals.Own", "its own mismatch"); }
  const char* ClassName() const override { return "Test.Optionals"; }
  const DispatchTable* Dispatch() const override {
    static const DispatchTable t = DispatchBuilder<Optionals>()
                                       .Method("Scale", &Optionals::Scale)
                                       .Method("Text", &Optionals::Text)
                                       .Method("Pair", &Optionals::Pair)
                                       .Method("Before", &Optionals::Before)
                                       .Method("Count", &Optionals::Count)
                                       .Method("Day", &Optionals::Day)
                                       .Method("Flag", &Optionals::Flag)
                                       .Method("Own", &Optionals::Own)
                                       .Build();
    return &t;
  }
};

struct Answer {
  int32_t number = 0;
  std::string source, description, result;
};

Answer Call(Object& o, const std::string& member, std::vector<Variant> args) {
  Answer a;
  try {
    a.result = o.Invoke(member, DispKind::Method, args).ToString();
  } catch (const Error& e) {
    a.number = e.Number();
    a.source = e.Source();
    a.description = e.Description();
  }
  return a;
}

TEST(LeftOutArgument, AnswersAsTheSameArgumentPassedAsMissing) {
  struct Case {
    const char* member;
    std::vector<Variant> given;
    size_t arity;
    int32_t number;
    const char* source;
    const char* description;  // the result when number is 0
  } cases[] = {
      // A typed parameter not given.
      {"Scale", {}, 2, 449, "Test.Optionals", "Argument not optional: Test.Optionals.Scale (argument 1)"},
      // A typed parameter that does not convert, with an optional one left out.
      {"Scale", {Variant("abc")}, 2, 13, "", "Type mismatch (argument 1)"},
      {"Scale", {Variant::Null()}, 2, 94, "", "Invalid use of Null"},
      {"Scale", {Variant(7)}, 2, 0, "", "7"},
      // Variant parameters that the member converts: the position of the one it needs.
      {"Text", {}, 1, 449, "Test.Optionals", "Argument not optional: Test.Optionals.Text (argument 1)"},
      {"Pair", {Variant("a")}, 2, 449, "Test.Optionals", "Argument not optional: Test.Optionals.Pair (argument 2)"},
      {"Before", {Variant("a")}, 2, 449, "Test.Optionals", "Argument not optional: Test.Optionals.Before (argument 2)"},
      {"Count", {}, 1, 449, "Test.Optionals", "Argument not optional: Test.Optionals.Count (argument 1)"},
      {"Flag", {Variant(1)}, 2, 449, "Test.Optionals", "Argument not optional: Test.Optionals.Flag (argument 2)"},
      // One that it does not need, and one that does not convert while the other is left out.
      {"Day", {Variant("2026-12-16")}, 2, 0, "", "2026-12-16"},
      {"Day", {Variant("abc")}, 2, 13, "", "Type mismatch"},
      // The member's own error.
      {"Own", {}, 1, 13, "Test.Optionals.Own", "its own mismatch"},
  };
  Optionals o;
  for (const auto& c : cases) {
    for (const bool explicitMissing : {false, true}) {
      std::vector<Variant> args = c.given;
      if (explicitMissing) args.resize(c.arity, Variant::Missing());
      SCOPED_TRACE(std::string(c.member) + " with " + std::to_string(args.size()) + " arguments");
      const Answer a = Call(o, c.member, args);
      EXPECT_EQ(a.number, c.number);
      EXPECT_EQ(a.source, c.source);
      EXPECT_EQ(c.number ? a.description : a.result, c.description);
    }
  }
}

TEST(LeftOutArgument, AMissingValueUsedOutsideACallFailsWith449) {
  const Variant missing = Variant::Missing();
  const std::function<void()> uses[] = {
      [&] { missing.ToLong(); },   [&] { missing.ToDouble(); },
      [&] { missing.ToString(); }, [&] { missing.ToDate(); },
      [&] { missing.ToBool(); },   [&] { missing.ToCurrency(); },
      [&] { missing.Arr(); },      [&] { Compare(missing, Variant(1)); },
  };
  for (const auto& use : uses) {
    const Error e = Caught(use);
    EXPECT_EQ(e.Number(), err::ArgNotOptional);
    EXPECT_EQ(e.Description(), "Argument not optional");
  }
}

}  // namespace
