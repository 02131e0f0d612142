// The stand-in user component: user codes, locales and a partner's users from the common database, by name as
// the header class calls it, on both engines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "Suite/User.h"
#include "Suite/UserSetup.h"
#include "VylenorFramework/Setup.h"
#include "com/Registry.h"
#include "SuiteFixture.h"
#include "support/TestDatabase.h"

namespace {

using com::Variant;

// Four users are seeded. buyer1 has no partner, s2 and s1 belong to partner 40 and O'Hara to
// partner 41, and s2 is stored before s1.
class UserTest : public suite_test::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    suite::CreateUserSchema(ConnectionString());
    suite::SetUser(ConnectionString(), "buyer1", "BUY-01", 1033);
    suite::SetUser(ConnectionString(), "s2", "SUP-2", 1031, 40);
    suite::SetUser(ConnectionString(), "s1", "SUP-1", 1036, 40);
    suite::SetUser(ConnectionString(), "O'Hara", "OH", 2057, 41);
  }
  // Each call creates a fresh VylCommon.User object and passes the single argument.
  Variant Call(const char* member, Variant arg) {
    com::ObjectPtr o = com::CreateObject("VylCommon.User");
    return com::CallMethod(o, member, {arg});
  }
  // The collection's items 1 to Count, read as a caller reads a collection.
  std::string Users(int32_t partner) {
    Variant users = Call("GetPartnerUsers", Variant(partner));
    std::string out;
    const int32_t count = com::GetProperty(users.ToObject(), "Count").ToLong();
    for (int32_t i = 1; i <= count; ++i)
      out += (out.empty() ? "" : ",") + com::CallMethod(users.ToObject(), "Item", {Variant(i)}).ToString();
    return out;
  }
};

TEST_P(UserTest, ThePartnersUsersFromItemOne) {
  // s1 comes before s2 although s2 was stored first.
  EXPECT_EQ(Users(40), "s1,s2");
  EXPECT_EQ(Users(41), "O'Hara");
  EXPECT_EQ(Users(42), "");  // a partner without users: an empty collection
}

TEST_P(UserTest, CodeAndLocaleOfAUser) {
  struct Case {
    const char* user;
    const char* code;
    int32_t locale;
  } cases[] = {{"buyer1", "BUY-01", 1033}, {"s2", "SUP-2", 1031}, {"O'Hara", "OH", 2057}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.user);
    Variant code = Call("GetUserCode", Variant(c.user));
    EXPECT_EQ(code.ToString(), c.code);
    Variant locale = Call("GetLocaleForUser", Variant(c.user));
    // The locale must arrive as a Long, not only with the right value.
    EXPECT_EQ(locale.Type(), com::VT::Long);
    EXPECT_EQ(locale.ToLong(), c.locale);
  }
}

// A name made of quotes and SQL text is answered as unknown by both members, and the description
// quotes the name unchanged.
TEST_P(UserTest, AnUnknownUserFails) {
  for (const char* member : {"GetUserCode", "GetLocaleForUser"}) {
    SCOPED_TRACE(member);
    try {
      Call(member, Variant("x' OR '1'='1"));
      ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), 5);
      EXPECT_EQ(e.Source(), "VylCommon.User");
      EXPECT_EQ(e.Description(), "The user \"x' OR '1'='1\" is not known");
    }
  }
}

// Without the Tircom connection string, the user component raises NotConfigured and names the
// setting it needs.
TEST_P(UserTest, WithoutTheCommonDatabase) {
  vylenor::WriteConfiguration(getenv("ZEQO_CONFIG"), "{}");
  try {
    Call("GetUserCode", Variant("buyer1"));
    ADD_FAILURE() << "no error";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.Number(), suite::err::NotConfigured);
    EXPECT_EQ(e.Description(),
              "The users need the connection string \"Tircom\" of the application \"VylServer\"");
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(UserTest);

}  // namespace
