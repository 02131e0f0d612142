// The stand-in response component: the details of a response from the common database, by name as the alert
// mails call it, on both engines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "Suite/RFIResponse.h"
#include "Suite/RFIResponseSetup.h"
#include "VylenorFramework/Setup.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "SuiteFixture.h"
#include "support/TestDatabase.h"

namespace {

using com::Variant;

// Builds the one-dimensional array of names that GetResponseDetails takes as its fields argument.
com::Variant Names(std::initializer_list<const char*> names) {
  std::vector<Variant> items;
  for (auto* n : names) items.emplace_back(n);
  return Variant(com::SafeArray::Vector(std::move(items)));
}

// The smallest valid criteria: a dictionary with RESPONSEID only.
Variant Criteria(const Variant& id) {
  auto d = com::Dictionary::New();
  d->Add(Variant("RESPONSEID"), id);
  return Variant(d);
}

// Lists the entries in dictionary order as key=value:type. The type is shown so that a Long 4711
// is told apart from the string "4711", and a NULL partner shows as an empty String.
std::string Entries(const com::DictionaryPtr& d) {
  std::string out;
  for (auto& e : d->Entries())
    out += (out.empty() ? "" : ",") + e.key.ToString() + "=" + e.item.ToString() + ":" + com::TypeName(e.item.Type());
  return out;
}

// Three responses are seeded: "17" with partner 4711, "18" with no partner (NULL), and "O'Brien"
// with partner 5.
class RFIResponseTest : public suite_test::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    suite::CreateRFIResponseSchema(ConnectionString());
    suite::SetRFIResponse(ConnectionString(), "17", 4711);
    suite::SetRFIResponse(ConnectionString(), "18", std::nullopt);
    suite::SetRFIResponse(ConnectionString(), "O'Brien", 5);
  }
  // fields defaults to Missing; as the test shows, a Missing fields argument answers every column,
  // in the order RESPONSEID then BUSINESSPARTNERID.
  com::DictionaryPtr Details(Variant criteria, Variant fields = Variant::Missing()) {
    com::ObjectPtr o = com::CreateObject("HalvexResponse.RFIResponse");
    std::vector<Variant> args{criteria, fields};
    return com::CallMethod(o, "GetResponseDetails", args).As<com::Dictionary>();
  }
};

TEST_P(RFIResponseTest, TheBusinessPartnerOfAResponse) {
  EXPECT_EQ(Entries(Details(Criteria(Variant("17")), Names({"BUSINESSPARTNERID"}))), "BUSINESSPARTNERID=4711:Long");
  EXPECT_EQ(Entries(Details(Criteria(Variant("18")), Names({"BUSINESSPARTNERID"}))), "BUSINESSPARTNERID=:String");
  // Column names are matched without regard to case, and each key is answered as the caller
  // spelled it.
  EXPECT_EQ(Entries(Details(Criteria(Variant("O'Brien")), Names({"businessPartnerId", "ResponseId"}))),
            "businessPartnerId=5:Long,ResponseId=O'Brien:String");
  EXPECT_EQ(Entries(Details(Criteria(Variant("17")))), "RESPONSEID=17:String,BUSINESSPARTNERID=4711:Long");
  // An integer 17 in the criteria finds the response stored as "17".
  EXPECT_EQ(Entries(Details(Criteria(Variant(int32_t(17))), Names({"BUSINESSPARTNERID"}))),
            "BUSINESSPARTNERID=4711:Long");
  EXPECT_EQ(Details(Criteria(Variant("99")), Names({"BUSINESSPARTNERID"}))->Count(), 0);  // no such response
}

// GetResponseDetails must neither replace the criteria argument nor add to it. The same dictionary
// object is still in args[0] afterwards, with its single entry.
TEST_P(RFIResponseTest, TheCriteriaStayTheCallers) {
  com::ObjectPtr o = com::CreateObject("HalvexResponse.RFIResponse");
  auto d = com::Dictionary::New();
  d->Add(Variant("RESPONSEID"), Variant("17"));
  std::vector<Variant> args{Variant(d), Names({"BUSINESSPARTNERID"})};
  com::CallMethod(o, "GetResponseDetails", args);
  EXPECT_EQ(args[0].As<com::Dictionary>(), d);
  EXPECT_EQ(d->Count(), 1);
}

// Each bad argument raises error 5 with the component as Source. The row count of 3 afterwards
// shows that the rejected column text ran no statement against the table.
TEST_P(RFIResponseTest, ArgumentsThatAreNotCriteriaOrColumns) {
  struct Case {
    Variant criteria, fields;
    const char* description;
  } cases[] = {
      {Variant("17"), Variant::Missing(), "The criteria of GetResponseDetails must be a dictionary"},
      {Variant(com::Dictionary::New()), Variant::Missing(),
       "The criteria of GetResponseDetails name no \"RESPONSEID\""},
      {Criteria(Variant("17")), Names({"BUSINESSPARTNERID", "1=1; DROP TABLE HALVEXRFIRESPONSE"}),
       "\"1=1; DROP TABLE HALVEXRFIRESPONSE\" is not a column of the responses"},
      {Criteria(Variant("17")), Variant("BUSINESSPARTNERID"),
       "The fields of GetResponseDetails must be a one-dimensional array of column names"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.description);
    try {
      Details(c.criteria, c.fields);
      ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), 5);
      EXPECT_EQ(e.Source(), "HalvexResponse.RFIResponse");
      EXPECT_EQ(e.Description(), c.description);
    }
  }
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM HALVEXRFIRESPONSE"), std::vector<std::string>{"3"});
}

// An empty configuration has no Tircom connection string, and the call raises NotConfigured
// instead of reaching a database. The next test's SetUp writes the configuration again.
TEST_P(RFIResponseTest, WithoutTheCommonDatabase) {
  vylenor::WriteConfiguration(getenv("ZEQO_CONFIG"), "{}");
  try {
    Details(Criteria(Variant("17")));
    ADD_FAILURE() << "no error";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.Number(), suite::err::NotConfigured);
    EXPECT_EQ(e.Description(),
              "The request-for-information responses need the connection string \"Tircom\" of the application "
              "\"VylServer\"");
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(RFIResponseTest);

}  // namespace
