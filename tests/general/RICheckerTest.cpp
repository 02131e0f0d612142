// The referential-integrity checker: every origin's probes in order, the key lookup, the value types.
#include "GeneralFixture.h"
#include "ado/Diagnostics.h"
#include "com/SafeArray.h"

namespace general_test {
namespace {

// Fixture for the checker tests; its helpers build the checker's array arguments and seed a
// contract whose values match none of the probed ones.
class Checker : public GeneralTest {
 protected:
  // Turns the two lists into arrays, then hands local copies of the origin and both arrays to a
  // fresh checker and returns its answer unchanged.
  bool Exists(const std::string& origin, std::initializer_list<Variant> keys, std::initializer_list<Variant> values) {
    std::string o = origin;
    Variant k = Arr(keys), v = Arr(values);
    return NewChecker()->Exists(o, k, v);
  }
  // A contract header and line, a result row and user data that name nothing the probes look for.
  void Contract() const {
    Header(1,
           {{"BUSINESSPARTNERID", "900"}, {"CATEGORYID", "900"}, {"BUYERID", Q("nobody")}, {"CURRENCYCODE", Q("X")}});
    Line(1, 1, {{"UNIT", Q("X")}});
  }
};

TEST_P(Checker, EveryProbeOfEveryOriginFindsItsRow) {
  struct Case {
    const char* origin;
    const char* key;
    Variant value;
    std::function<void()> seed;
  };
  auto header = [this](Columns c) { return [this, c] { Header(2, c); }; };
  auto line = [this](Columns c) {
    return [this, c] {
      Header(2);
      Line(2, 1, c);
    };
  };
  // Each case is an origin, a key name, the value to look up and the seed that writes the one row
  // that should be found; an origin appears once for each column that can hold it, e.g. ADDRESS
  // four times.
  const Case cases[] = {
      {"ADDRESS", "ADDRESSID", "5", header({{"SHIPTOADDR", "5"}})},
      {"ADDRESS", "ADDRESSID", "5", header({{"SHIPFMADDR", "5"}})},
      {"ADDRESS", "ADDRESSID", "5", line({{"SHIPFMADDR", "5"}})},
      {"ADDRESS", "ADDRESSID", "5", line({{"SHIPTOADDR", "5"}})},
      {"BUSINESSPARTNER", "BUSINESSPARTNERID", "7", header({{"BUSINESSPARTNERID", "7"}})},
      {"BUSINESSPARTNER", "BUSINESSPARTNERID", "7",
       [this] {
         // Alert 1 carries business partner 7, so the probe is also met by an alert and not only
         // by a contract header.
         AddAlert(1, {{"BUSINESSPARTNERID", "7"}});
       }},
      {"CATEGORY", "CATEGORYID", "8", header({{"CATEGORYID", "8"}})},
      {"PLANT", "PLANTCODE", "12",
       [this] {
         Insert("CONTRACTRESULT",
                {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("12")}, {"RESULTTYPE", "1"}});
       }},
      {"COMMODITY", "COMMODITYCODE", "C1", line({{"COMMCODE", Q("C1")}})},
      {"CURRENCY", "CURRENCYCODE", "USD", header({{"CURRENCYCODE", Q("USD")}})},
      {"DELIVERYMETHOD", "DELIVERYMETHODCODE", "DM", header({{"DELIVERYMETHODCODE", Q("DM")}})},
      {"DELIVERYTERM", "DELIVERYTERMCODE", "DT", header({{"DELIVERYTERMCODE", Q("DT")}})},
      {"OFFICE", "OFFICEDESCRIPTION", "North", header({{"CONTRACTOFFICE", Q("North")}})},
      {"OFFICE", "OFFICEDESCRIPTION", "North", line({{"ADMINOFFICE", Q("North")}})},
      {"PACKAGINGTERM", "PACKAGINGTERMCODE", "PK", header({{"PACKAGINGTERMCODE", Q("PK")}})},
      {"PAYMENTMETHOD", "PAYMENTMETHODCODE", "PM", header({{"PAYMENTMETHODCODE", Q("PM")}})},
      {"PAYMENTTERM", "PAYMENTTERMCODE", "PT", header({{"PAYMENTTERMCODE", Q("PT")}})},
      {"PENALTYTERM", "PENALTYTERMCODE", "PN", header({{"PENALTYTERMCODE", Q("PN")}})},
      {"PRODUCT", "PRODUCTID", "555", line({{"PRODID", "555"}})},
      {"UNIT", "UNITCODE", "KG", line({{"UNIT", Q("KG")}})},
      {"UNIT", "UNITCODE", "KG",
       [this] {
         Insert("CONTRACTUSERDATA",
                {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"ATTRIBUTECODE", Q("A")}, {"UNITCODE", Q("KG")}});
       }},
      {"USER", "USERID", "jo", header({{"BUYERID", Q("jo")}})},
      {"USER", "USERID", "jo", header({{"SUPPLIERID", Q("jo")}})},
      {"USER", "USERID", "jo",
       [this] {
         AddAlert(1, {{"RECEIVERID", Q("jo")}});
       }},
      {"USER", "USERID", "jo",
       [this] {
         AddAlert(1, {{"SENDERID", Q("jo")}});
       }},
      {"USER", "USERID", "jo", [this] { Subscribe("jo", 1, 0, 0); }},
      {"WARRANTYTERM", "WARRANTYTERMCODE", "WT", header({{"WARRANTYTERMCODE", Q("WT")}})},
  };
  // For each case the tables are emptied and refilled, so no row left by an earlier case can
  // answer a later probe.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.key);
    // Rows that refer to lines and headers are deleted before the lines and headers themselves.
    for (const char* t :
         {"ALERT", "ALERTSSUBSCRIPTION", "CONTRACTUSERDATA", "CONTRACTRESULT", "CONTRACTLINE", "CONTRACTHEADER"})
      Exec(std::string("DELETE FROM ") + t);
    Contract();
    // This false answer before seeding shows that the true answer below comes from the seeded row
    // and not from Contract.
    EXPECT_FALSE(Exists(c.origin, {c.key}, {c.value}));
    c.seed();
    // An unrelated key OTHER with value x comes first, so the checker must pick its key by name,
    // not by position.
    EXPECT_TRUE(Exists(c.origin, {"OTHER", c.key}, {"x", c.value}));
  }
}

// Header 2 holds buyer jo and category 5.
TEST_P(Checker, TheOriginAndTheKeyNameIgnoreCaseAndTheFirstMatchingKeyCounts) {
  Header(2, {{"BUYERID", Q("jo")}, {"CATEGORYID", "5"}});
  EXPECT_TRUE(Exists("user", {"UserId"}, {"jo"}));
  EXPECT_TRUE(Exists("Category", {"CATEGORYID", "CATEGORYID"}, {5, 6}));
  EXPECT_FALSE(Exists("CATEGORY", {"CATEGORYID", "CATEGORYID"}, {6, 5}));
  // By name, as the framework calls it; the arguments stay as they were.
  std::vector<Variant> args{Variant("USER"), Arr({"USERID"}), Arr({"jo"})};
  // Called late-bound by name, as the framework does; the checks after it show that neither the
  // origin nor the value array was changed.
  EXPECT_TRUE(com::CallMethod(com::CreateObject("ZeqoGeneral.RIChecker"), "Exists", args).ToBool());
  EXPECT_EQ(args[0].ToString(), "USER");
  EXPECT_EQ(args[2].Arr().At(0).ToString(), "jo");
}

TEST_P(Checker, AnUnknownOrEmptyOriginAnswersFalseWithoutAStatement) {
  // The statement count taken here must be unchanged at the end, which proves no query was sent
  // for an unknown or empty origin.
  const uint64_t before = ado::StatementCount();
  EXPECT_FALSE(Exists("SUPPLIERGROUP", {"USERID"}, {"jo"}));
  EXPECT_FALSE(Exists("", {}, {}));
  std::string origin = "NOTHING";
  Variant k = Variant::Null(), v = Variant::Null();
  // Null keys and values with an unknown origin still give false, so the origin is judged before
  // the keys are read.
  EXPECT_FALSE(NewChecker()->Exists(origin, k, v));
  EXPECT_EQ(ado::StatementCount(), before);
  // BeforeDelete with the same unknown origin and null arrays answers true.
  EXPECT_TRUE(NewChecker()->BeforeDelete(origin, k, v));
}

TEST_P(Checker, AMissingKeyProbesTheEmptyTextOrFailsForANumber) {
  // Header 2 stores an empty currency code, so a CURRENCY probe without a CURRENCYCODE key, which
  // looks up empty text, finds it.
  Header(2, {{"CURRENCYCODE", Q("")}});
  EXPECT_TRUE(Exists("CURRENCY", {"OTHER"}, {"USD"}));
  // For PRODUCT the empty text that a missing key yields cannot become a number, so the call fails
  // with a type mismatch whose INFO names the origin.
  com::Error e = Caught([&] { Exists("PRODUCT", {"OTHER"}, {"1"}); });
  ExpectError(e, com::err::TypeMismatch, "ZeqoGeneral.RIChecker.IReferentialIntegrity_Exists",
              "\r\n INFO: PRODUCT.\r\n");
  // A null value fails with InvalidNull, and the INFO repeats the origin in the case the caller
  // gave.
  e = Caught([&] { Exists("product", {"PRODUCTID"}, {Variant::Null()}); });
  ExpectError(e, com::err::InvalidNull, "ZeqoGeneral.RIChecker.IReferentialIntegrity_Exists", " INFO: product.");
  e = Caught([&] {
    std::string o = "UNIT";
    // The key names come as a single value rather than an array, which is a type mismatch.
    Variant k = Variant("UNITCODE"), v = Arr({"KG"});
    NewChecker()->Exists(o, k, v);
  });
  ExpectError(e, com::err::TypeMismatch, "ZeqoGeneral.RIChecker.IReferentialIntegrity_Exists", " INFO: UNIT.");
  // Two key names but only one value: UNITCODE at index 1 has no value at that index, so the call
  // fails with Subscript.
  e = Caught([&] { Exists("UNIT", {"X", "UNITCODE"}, {"KG"}); });
  ExpectError(e, com::err::Subscript, "ZeqoGeneral.RIChecker.IReferentialIntegrity_Exists", " INFO: UNIT.");
}

// Result rows hold plant codes 12 and 7.
TEST_P(Checker, APlantCodeIsLookedUpAsAWholeNumber) {
  Insert("CONTRACTRESULT",
         {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("12")}, {"RESULTTYPE", "1"}});
  Insert("CONTRACTRESULT",
         {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("7")}, {"RESULTTYPE", "1"}});
  struct Case {
    Variant value;
    bool found;
  } cases[] = {{"12", true}, {"007", true}, {" 12 ", true}, {"12.5", true}, {"13.5", false}, {12, true}, {"8", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.ToString());
    EXPECT_EQ(Exists("PLANT", {"PLANTCODE"}, {c.value}), c.found);
  }
  // Text that is not a number at all, 12a or empty, fails with a type mismatch instead of
  // answering false.
  for (const char* bad : {"12a", ""}) {
    SCOPED_TRACE(bad);
    ExpectError(Caught([&] { Exists("PLANT", {"PLANTCODE"}, {bad}); }), com::err::TypeMismatch,
                "ZeqoGeneral.RIChecker.IReferentialIntegrity_Exists", " INFO: PLANT.");
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(Checker);

}  // namespace
}  // namespace general_test
