// The stand-ins the line transactions ask: the suite parameters and the referential checker.
#include "LineFixture.h"

#include "Suite/ReferentialCheckerSetup.h"
#include "com/Registry.h"

namespace contractmts_test {
namespace {

using com::Variant;

class StandIns : public LineTest {
 protected:
  // Builds the checker's four arguments, a ProgID, the table CONTRACTLINE, and one-element arrays
  // of key and value, then calls CheckReferenceExists late-bound, so the answer comes back as a
  // plain Variant.
  Variant Check(const char* progId, const char* key, const Variant& value) {
    std::vector<Variant> args{Variant(progId), Variant("CONTRACTLINE"), Arr({Variant(key)}), Arr({value})};
    return com::CreateObject("Vylenor.ReferentialChecker")->Invoke("CheckReferenceExists", com::DispKind::Method, args);
  }
};

TEST_P(StandIns, TheParameterComesFromTheProductParameters) {
  OnFreshThread([&] {
    // After Configure, the parameter object returns the configured text for the named parameter.
    Configure(true, "1");
    EXPECT_EQ(com::CallMethod(com::CreateObject("HalvexUtility.Parameter"), "GetParameter",
                              {Variant("PLANNEDACQUISITIONCOST")})
                  .ToString(),
              "1");
  });
}

TEST_P(StandIns, TheCheckerAnswersFromTheMasters) {
  OnFreshThread([&] {
    // Each master row the checks look for is written first, so a true answer must come from these
    // rows.
    suite::AddProduct(ConnectionString(), 11);
    suite::AddOffice(ConnectionString(), "O'Neil");
    suite::AddAddress(ConnectionString(), 21);
    EXPECT_TRUE(Check("Draxil.Product", "PRODUCTID", Variant(11)).ToBool());
    EXPECT_FALSE(Check("Draxil.Product", "PRODUCTID", Variant(12)).ToBool());
    EXPECT_TRUE(Check("VylCommon.User", "OFFICEDESCRIPTION", Variant("O'Neil")).ToBool());
    // Quotes inside the value are part of the value: O'Neil matches its own row, and this text
    // matches none.
    EXPECT_FALSE(Check("VylCommon.User", "OFFICEDESCRIPTION", Variant("x' OR '1'='1")).ToBool());
    EXPECT_TRUE(Check("VylCommon.BusinessPartner", "ADDRESSID", Variant(21)).ToBool());
    // A key that does not belong to the ProgID raises InvalidCall, and a text where a number is
    // expected raises TypeMismatch.
    EXPECT_EQ(ErrorOf([&] { Check("VylCommon.BusinessPartner", "PRODUCTID", Variant(21)); }), com::err::InvalidCall);
    EXPECT_EQ(ErrorOf([&] { Check("Draxil.Product", "PRODUCTID", Variant("1 OR 1=1")); }), com::err::TypeMismatch);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(StandIns);

}  // namespace
}  // namespace contractmts_test
