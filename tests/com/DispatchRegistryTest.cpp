/*
 * Tests the registry that maps class identifiers to shared libraries, and the calls by name made
 * on the objects it creates. Each fixture test points ZEQO_REGISTRY at a JSON file in a temporary
 * directory and registers the test library into it, then deletes the directory. Arguments go
 * through the value conversion rules, and each failure comes back as a numbered com::Error.
 * In-process factories are tried before the registry. Within one call by name, creation keeps
 * using the registry file as it was when the call began, while registrations made by this process
 * take effect at once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ZeqoTestLib/Echo.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "support/Errors.h"

using namespace com;
namespace fs = std::filesystem;

using zeqo::test::ErrorOf;

namespace {

class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directories.
    dir_ = fs::temp_directory_path() / ("zeqo-reg-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // Set before RegisterLibrary, so the registration is written to this test's own file.
    setenv("ZEQO_REGISTRY", (dir_ / "registry.json").c_str(), 1);
    RegisterLibrary(ZEQO_TESTLIB);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The arguments are passed by non-const reference, so values a member writes back through
  // by-reference parameters appear in the caller's vector.
  Variant Call(const ObjectPtr& o, const char* name, std::vector<Variant>& args) {
    return o->Invoke(name, DispKind::Method, args);
  }
  fs::path dir_;
};

TEST_F(Registered, RegistrationWritesEntriesAndCreationLoadsTheLibrary) {
  auto entry = LookupClass("zeqotest.txrequired");  // identifiers ignore case
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->attribute, mts::TxAttribute::Required);
  // The stored library path is the canonical form of the path given at registration.
  EXPECT_EQ(entry->library, fs::canonical(ZEQO_TESTLIB).string());
  ObjectPtr o = CreateObject("ZeqoTest.Echo");
  EXPECT_STREQ(o->ClassName(), "ZeqoTest.Echo");
  // The library's public interface works across the library boundary.
  auto echo = std::dynamic_pointer_cast<ZeqoTestLib::IEcho>(o);
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->AddLong(2, 3), 5);

  UnregisterLibrary(ZEQO_TESTLIB);
  EXPECT_FALSE(LookupClass("ZeqoTest.Echo"));
  // Creating an unregistered class fails with 429, the same number as an identifier that was never
  // known.
  EXPECT_EQ(ErrorOf([] { CreateObject("ZeqoTest.Echo"); }), 429);
}

TEST_F(Registered, UnknownIdentifierFailsWith429) {
  try {
    CreateObject("No.Such");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 429);
    EXPECT_EQ(e.Description(), "ActiveX component can't create object");
  }
}

TEST_F(Registered, ArgumentsConvertByTheValueRules) {
  ObjectPtr o = CreateObject("ZeqoTest.Echo");
  std::vector<Variant> args{Variant("40"), Variant(2.5)};
  // "40" converts to 40, and the sum of 42 shows that 2.5 arrived as 2.
  EXPECT_EQ(Call(o, "AddLong", args).ToLong(), 42);
  struct Case {
    std::vector<Variant> args;
    int32_t error;
  } cases[] = {
      {{Variant("abc"), Variant(1)}, 13},
      {{Variant(1)}, 449},
      {{Variant(1), Variant(2), Variant(3)}, 450},
      {{Variant::Null(), Variant(1)}, 94},
      {{Variant(3e9), Variant(1)}, 6},
      {{Variant(2147483647), Variant(1)}, 6},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorOf([&] { Call(o, "AddLong", c.args); }), c.error);
  std::vector<Variant> none;
  // An unknown member name gives 438 even with no arguments.
  EXPECT_EQ(ErrorOf([&] { Call(o, "NoSuchMember", none); }), 438);
}

TEST_F(Registered, OmittedOptionalArgumentArrivesAsMissing) {
  ObjectPtr o = CreateObject("ZeqoTest.Echo");
  std::vector<Variant> one{Variant("a")};
  // Leaving out the trailing argument reaches the member as missing instead of failing.
  EXPECT_EQ(Call(o, "Optional", one).ToString(), "missing");
  std::vector<Variant> two{Variant("a"), Variant(7)};
  EXPECT_EQ(Call(o, "Optional", two).ToString(), "a7");
  std::vector<Variant> explicitMissing{Variant::Missing()};
  // An explicit Missing argument keeps its Missing type inside the member.
  EXPECT_EQ(Call(o, "TypeOf", explicitMissing).ToString(), "Missing");
}

TEST_F(Registered, ByReferenceArgumentsComeBackChanged) {
  ObjectPtr o = CreateObject("ZeqoTest.Echo");
  std::vector<Variant> n{Variant(21)};
  Call(o, "Twice", n);
  EXPECT_EQ(n[0].Type(), VT::Long);
  EXPECT_EQ(n[0].ToLong(), 42);

  auto original = Dictionary::New();
  original->Add("a", 1);
  std::vector<Variant> d{Variant(original)};
  Call(o, "ReplaceDict", d);
  auto replaced = d[0].As<Dictionary>();
  ASSERT_TRUE(replaced);
  // The member put a new dictionary into the argument slot; the caller's slot now refers to it.
  EXPECT_NE(replaced, original);
  EXPECT_TRUE(replaced->Item("replaced").ToBool());
  EXPECT_EQ(replaced->Item("old").ToLong(), 1);
  EXPECT_EQ(original->Count(), 1);  // the caller's old object is untouched
}

TEST_F(Registered, PropertiesIndexedOrNot) {
  ObjectPtr o = CreateObject("ZeqoTest.Echo");
  PutProperty(o, "Name", Variant("Quor"));
  // Property names are matched without regard to case.
  EXPECT_EQ(GetProperty(o, "name").ToString(), "Quor");
  // The index list comes after the value being assigned, and the same index reads the value back.
  PutProperty(o, "Item", Variant(3.5), {Variant("K")});
  EXPECT_EQ(GetProperty(o, "Item", {Variant("K")}).ToDouble(), 3.5);
}

TEST_F(Registered, RaisedErrorsKeepNumberSourceAndText) {
  ObjectPtr o = CreateObject("ZeqoTest.Echo");
  try {
    // The error number has its high bit set, so it is carried as a negative int32_t and compared
    // below as unsigned.
    CallMethod(o, "Raise", {Variant(static_cast<int32_t>(0x800409E0)), Variant("Contract Header does not exist")});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x800409E0u);
    EXPECT_EQ(e.Source(), "ZeqoTest.Echo.Raise");
    EXPECT_EQ(e.Description(), "Contract Header does not exist");
  }
}

TEST_F(Registered, InProcessFactoriesComeFirst) {
  // A factory registered under the same identifier as a registry class is used in its place until
  // it is removed.
  RegisterFactory("ZeqoTest.Echo", [] { return std::make_shared<Dictionary>(); });
  EXPECT_STREQ(CreateObject("ZeqoTest.Echo")->ClassName(), "Scripting.Dictionary");
  UnregisterFactory("ZeqoTest.Echo");
  EXPECT_STREQ(CreateObject("ZeqoTest.Echo")->ClassName(), "ZeqoTest.Echo");
  EXPECT_STREQ(CreateObject("Scripting.Dictionary")->ClassName(), "Scripting.Dictionary");
}

// Creates "ZeqoTest.Echo" inside a call by name, around a change of the registry file.
class Creator final : public Object {
 public:
  explicit Creator(fs::path registry) : registry_(std::move(registry)) {}
  // The file replaced as another process would: the call keeps the registry it began with.
  std::string AroundAnOutsideChange() {
    std::string first = CreateObject("ZeqoTest.Echo")->ClassName();
    // Empties the registry file on disk, as another process rewriting it would.
    std::ofstream(registry_, std::ios::trunc) << "{\"classes\": {}}\n";
    return first + "," + CreateObject("ZeqoTest.Echo")->ClassName();
  }
  // A registration of this process is seen at once.
  int32_t AfterUnregistering() {
    UnregisterLibrary(ZEQO_TESTLIB);
    return ErrorOf([] { CreateObject("ZeqoTest.Echo"); });
  }
  const char* ClassName() const override { return "Test.Creator"; }
  const DispatchTable* Dispatch() const override {
    static const DispatchTable t = DispatchBuilder<Creator>()
                                       .Method("AroundAnOutsideChange", &Creator::AroundAnOutsideChange)
                                       .Method("AfterUnregistering", &Creator::AfterUnregistering)
                                       .Build();
    return &t;
  }

 private:
  fs::path registry_;
};

TEST_F(Registered, ACallSeesOneRegistryAndTheNextCallSeesTheChange) {
  auto creator = std::make_shared<Creator>(dir_ / "registry.json");
  std::vector<Variant> none;
  EXPECT_EQ(Call(creator, "AroundAnOutsideChange", none).ToString(), "ZeqoTest.Echo,ZeqoTest.Echo");
  // Outside that call, the next creation reads the emptied file and fails with 429.
  EXPECT_EQ(ErrorOf([] { CreateObject("ZeqoTest.Echo"); }), 429);
  // Restores the registration so that the next call starts with the class known again.
  RegisterLibrary(ZEQO_TESTLIB);
  // An unregistration made by this process is visible inside the same call.
  EXPECT_EQ(Call(creator, "AfterUnregistering", none).ToLong(), 429);
}

TEST(Errors, PendingOnlyInsideAHandlerAndForeignErrorsConvert) {
  EXPECT_FALSE(ErrorPending());
  try {
    throw std::runtime_error("disk on fire");
  } catch (...) {
    // ErrorPending is true only while a handler is active; outside the catch blocks it is false.
    EXPECT_TRUE(ErrorPending());
    Error e = CurrentError("ZeqoADO.SQLite");
    // A standard exception becomes error 440, with the given source and its what() text as the
    // description.
    EXPECT_EQ(e.Number(), 440);
    EXPECT_EQ(e.Source(), "ZeqoADO.SQLite");
    EXPECT_EQ(e.Description(), "disk on fire");
  }
  EXPECT_FALSE(ErrorPending());
  try {
    Raise(13);
  } catch (...) {
    // Raising by number alone fills in that number's standard description.
    EXPECT_EQ(CurrentError().Description(), "Type mismatch");
  }
}

TEST(Registry, ACorruptRegistryFileIsAClearError) {
  auto path = fs::temp_directory_path() / ("zeqo-bad-" + std::to_string(::getpid()) + ".json");
  std::ofstream(path) << "{not json";
  setenv("ZEQO_REGISTRY", path.c_str(), 1);
  try {
    CreateObject("Any.Thing");
    FAIL();
  } catch (const Error& e) {
    // Reading a registry file that is not JSON fails with 5, and the description says so.
    EXPECT_EQ(e.Number(), 5);
    EXPECT_NE(e.Description().find("not valid JSON"), std::string::npos);
  }
  fs::remove(path);
}

}  // namespace
