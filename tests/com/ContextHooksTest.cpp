// The value and dispatch layer on its own: classes created by identifier and called by name with no
// transaction layer in the program, and the hooks through which such a layer takes part.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "com/ContextHooks.h"
#include "com/Dictionary.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "support/Errors.h"

using namespace com;

using zeqo::test::Caught;
using zeqo::test::ErrorOf;

namespace {

// A class with no context of its own; its dispatch table is built once, in a function-local
// static, and is shared by every instance.
class Adder final : public Object {
 public:
  int32_t Add(int32_t a, int32_t b) { return a + b; }
  void Fail() { Raise(err::InvalidCall, "Test.Adder", "refused"); }
  const char* ClassName() const override { return "Test.Adder"; }
  const DispatchTable* Dispatch() const override {
    static const DispatchTable t =
        DispatchBuilder<Adder>().Method("Add", &Adder::Add).Method("Fail", &Adder::Fail).Build();
    return &t;
  }
};

// TearDown also installs empty hooks, so the recording layer installed by a test does not reach
// later tests.
class Factories : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFactory(
        "Test.Adder", [] { return std::make_shared<Adder>(); }, TxAttribute::Required);
  }
  void TearDown() override {
    UnregisterFactory("Test.Adder");
    InstallContextHooks({});
  }
};

TEST_F(Factories, WithoutATransactionLayerObjectsHaveNoContextAndCallsRun) {
  // The identifier is given in lower case and still finds the factory registered as "Test.Adder".
  ObjectPtr o = CreateObject("test.adder");
  EXPECT_EQ(o->Context(), nullptr);
  // Add takes two int32_t values, so the text "2" is converted before the call: 40 + 2 gives 42.
  EXPECT_EQ(CallMethod(o, "Add", {Variant(40), Variant("2")}).ToLong(), 42);
  // One argument for a two-parameter method is refused as not optional rather than being filled
  // with a default.
  EXPECT_EQ(ErrorOf([&] { CallMethod(o, "Add", {Variant(1)}); }), err::ArgNotOptional);
  EXPECT_EQ(Caught([&] { CallMethod(o, "Fail"); }).Description(), "refused");
  EXPECT_EQ(ErrorOf([&] { CallMethod(o, "Nothing"); }), err::NoSuchMember);
}

// What a layer's hooks were told, in order.
std::vector<std::string> g_seen;
// Handed back by the create hook as the new object's context, and compared by address in the
// release hook.
ObjectPtr g_context;
// When set, the leave hook refuses a call that ended without an exception, as a layer would refuse
// to commit.
bool g_refuseCommit = false;

ContextHooks Recording() {
  ContextHooks h;
  // The returned object becomes the new object's Context(); a null return leaves the object
  // without one.
  h.create = [](TxAttribute a, const ObjectPtr& creator, const Object& obj) {
    g_seen.push_back(std::string("create ") + AttributeName(a) + (creator ? " from creator " : " ") + obj.ClassName());
    return g_context;
  };
  h.enter = [](const Object& obj) { g_seen.push_back(std::string("enter ") + obj.ClassName()); };
  h.leave = [](const Object& obj, int uncaughtAtEntry) {
    // A count above the one taken at entry means the call is leaving by an exception, so this
    // leave is marked failing.
    const bool failing = std::uncaught_exceptions() > uncaughtAtEntry;
    g_seen.push_back(std::string("leave ") + obj.ClassName() + (failing ? " failing" : ""));
    // Raising only when not failing lets the call's own error reach the caller unchanged (see the
    // last Fail call below).
    if (g_refuseCommit && !failing) Raise(err::ContextAborted);
  };
  // The object pointer may be null, so it is tested before anything is recorded about it.
  h.release = [](const Object* obj, Object& ctx) {
    g_seen.push_back(std::string("release ") + (obj ? "object" : "?") +
                     (&ctx == g_context.get() ? " with its context" : ""));
  };
  return h;
}

TEST_F(Factories, AnInstalledLayerIsToldOfCreationEachCallAndRelease) {
  g_seen.clear();
  g_refuseCommit = false;
  g_context = std::make_shared<Dictionary>();  // any object serves as a context here
  InstallContextHooks(Recording());
  {
    ObjectPtr o = CreateObjectFrom("Test.Adder", g_context);
    EXPECT_EQ(o->Context(), g_context);
    EXPECT_EQ(CallMethod(o, "Add", {Variant(1), Variant(2)}).ToLong(), 3);
    EXPECT_EQ(ErrorOf([&] { CallMethod(o, "Fail"); }), err::InvalidCall);
    g_refuseCommit = true;
    EXPECT_EQ(ErrorOf([&] { CallMethod(o, "Add", {Variant(1), Variant(2)}); }), err::ContextAborted);
    EXPECT_EQ(ErrorOf([&] { CallMethod(o, "Fail"); }), err::InvalidCall);  // the call's own error wins
  }
  // Every call, failing or not, gets one enter and one leave, and release comes only after o goes
  // out of scope at the closing brace.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"create Required from creator Test.Adder", "enter Test.Adder",
                                              "leave Test.Adder", "enter Test.Adder", "leave Test.Adder failing",
                                              "enter Test.Adder", "leave Test.Adder", "enter Test.Adder",
                                              "leave Test.Adder failing", "release object with its context"}));
  // Drops the last reference to the Dictionary context so it does not outlive the test.
  g_context.reset();
}

TEST_F(Factories, AnUnknownMemberFailsBeforeAnyCallBegins) {
  g_seen.clear();
  g_context.reset();
  InstallContextHooks(Recording());
  ObjectPtr o = CreateObject("Test.Adder");
  EXPECT_EQ(ErrorOf([&] { CallMethod(o, "Nothing"); }), err::NoSuchMember);
  // No enter is recorded, so the member lookup fails before the call starts; create returned a
  // null context, so nothing is released.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"create Required Test.Adder"}));  // no context: nothing to release
}

}  // namespace
