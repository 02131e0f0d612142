// Error label codes in 32-bit arithmetic and the product's error range.
#include "UtilityEnv.h"
#include "ZeqoUtility/ErrorHandler.h"

using namespace utility_test;

namespace {

// Maps n onto 0x80040000 + n in unsigned arithmetic and reinterprets the result as int32, so
// Base(1024) is -2147220480.
constexpr int32_t Base(int32_t n) { return static_cast<int32_t>(0x80040000u + static_cast<uint32_t>(n)); }

class LabelCodes : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    handler_ = std::dynamic_pointer_cast<ZeqoUtility::IErrorHandler>(Create("ZeqoUtility.ErrorHandler"));
    ASSERT_TRUE(handler_);
  }
  std::shared_ptr<ZeqoUtility::IErrorHandler> handler_;
};

TEST_F(LabelCodes, PaddedDistanceToTheLabelBase) {
  struct Case {
    int32_t number;
    const char* code;
  } cases[] = {
      {Base(2528), "TXQCE1504"},   {Base(1127), "TXQCE0103"},   {Base(1025), "TXQCE0001"},
      {Base(11024), "TXQCE10000"},  // five digits, never cut
      {Base(1000), "TXQCE0-24"},  // the minus sign counts as a character
      {Base(1024), "TXQCE0000"},   {13, "TXQCE2147220493"},     {263167, "TXQCE2147483647"},
      {0, "TXQCE2147220480"},      {INT32_MIN, "TXQCE-263168"},
  };
  // The expected codes are the distance from Base(1024) padded to four characters: Base(2528)
  // gives 1504, 13 gives 2147220493 and INT32_MIN gives -263168.
  for (auto& c : cases) EXPECT_EQ(handler_->GetErrorLabelCode(c.number), c.code) << c.number;
}

TEST_F(LabelCodes, NumbersAboveTheRangeOverflow) {
  // 263167 plus 2147220480 equals INT32_MAX, so 263168 is the first number whose distance no
  // longer fits in 32 bits.
  for (int32_t n : {263168, INT32_MAX}) {
    com::Error e = Caught([&] { handler_->GetErrorLabelCode(n); });
    EXPECT_EQ(e.Number(), 6);
    EXPECT_EQ(e.Source(), "Vask Kelto Quor");
    EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.ErrorHandler.GetErrorLabelCode")) << e.Description();
  }
  // CheckIfQuorError raises on the same out-of-range number.
  com::Error e = Caught([&] { handler_->CheckIfQuorError(263168); });
  EXPECT_EQ(e.Number(), 6);
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtiltiy.ErrorHandler.CheckIfQuorError")) << e.Description();
}

TEST_F(LabelCodes, TheProductRange) {
  struct Case {
    int32_t number;
    bool quor;
  } cases[] = {{Base(1024), false}, {Base(1025), true}, {Base(11022), true}, {Base(11023), false},
               {13, false},         {0, false},         {Base(2528), true}};
  for (auto& c : cases) EXPECT_EQ(handler_->CheckIfQuorError(c.number), c.quor) << c.number;
  EXPECT_EQ(handler_->GetQuorIdentifier(), "Vask Kelto Quor");
}

TEST_F(LabelCodes, CalledByNameWithTheArgumentRules) {
  com::ObjectPtr o = Create("ZeqoUtility.ErrorHandler");
  EXPECT_EQ(com::CallMethod(o, "GetErrorLabelCode", {com::Variant(Base(2528))}).ToString(), "TXQCE1504");
  // The string argument is converted to a number: -2147220448 lies 32 above Base(1024), giving
  // "TXQCE0032".
  EXPECT_EQ(com::CallMethod(o, "GetErrorLabelCode", {com::Variant("-2147220448")}).ToString(), "TXQCE0032");
  // 3e9 does not fit in int32, so the argument conversion raises 6.
  EXPECT_EQ(Caught([&] { com::CallMethod(o, "GetErrorLabelCode", {com::Variant(3e9)}); }).Number(), 6);
  // Calling without the required argument raises 449.
  EXPECT_EQ(Caught([&] { com::CallMethod(o, "GetErrorLabelCode"); }).Number(), 449);
}

}  // namespace
