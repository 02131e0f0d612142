// The keys of the overlap test of a line activation: an approved line is blocked by an active line of the
// partner only when each of its ship-from address, product, commodity and office is the same value, NULL
// matching only NULL.
#include "LineFixture.h"

#include "Lib/Lib_Enum.h"

namespace contractmts_test {
namespace {

using com::Variant;

class OverlapKeys : public LineTest {};

TEST_P(OverlapKeys, EachKeyMatchesItsOwnValueAndNullOnlyNull) {
  const int32_t kOverlap = Product(EProductError::OverlappingActiveLine);
  struct Case {
    const char* column;
    std::string approved, active;  // SQL values; the other keys stay NULL on both lines
    bool blocks;
  } cases[] = {
      {"PRODID", "NULL", "NULL", true},         {"SHIPFMADDR", "7", "7", true},
      {"SHIPFMADDR", "7", "8", false},          {"SHIPFMADDR", "7", "NULL", false},
      {"SHIPFMADDR", "NULL", "7", false},       {"PRODID", "5", "5", true},
      {"PRODID", "5", "6", false},              {"PRODID", "NULL", "5", false},
      {"COMMCODE", Q("C1"), Q("C1"), true},     {"COMMCODE", Q("C1"), Q("C2"), false},
      {"COMMCODE", Q("C1"), "NULL", false},     {"COMMCODE", "NULL", Q("C1"), false},
      {"ADMINOFFICE", Q("O'1"), Q("O'1"), true}, {"ADMINOFFICE", Q("O'1"), Q("O1"), false},
      {"ADMINOFFICE", "NULL", Q("O'1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " approved " + c.approved + ", active " + c.active);
    Exec("DELETE FROM CONTRACTLINE");
    Exec("DELETE FROM CONTRACTHEADER");
    Header(1, {{"HEADERSTATUS", "20"}});
    Header(2);
    Line(1, 1, {{"LINESTATUS", "20"}, {c.column, c.approved}});
    Line(2, 1, {{c.column, c.active}});
    Variant errors;
    OnFreshThread([&] { NewLine()->ActivateContractLines(1, Arr({Variant(1)}), errors); });
    EXPECT_EQ(Rows("SELECT LINESTATUS FROM CONTRACTLINE WHERE CONTRACTHEADERID = 1"),
              (std::vector<std::string>{c.blocks ? "20" : "25"}));
    const bool reported = errors.IsObject() && errors.Obj() &&
                          errors.As<com::Dictionary>()->Exists(Variant(1)) &&
                          errors.As<com::Dictionary>()->Item(Variant(1)).ToLong() == kOverlap;
    EXPECT_EQ(reported, c.blocks);
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(OverlapKeys);

}  // namespace
}  // namespace contractmts_test
