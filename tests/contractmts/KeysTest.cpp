// A header's or a line's key never moves: a record that gives CONTRACTHEADERID or CONTRACTLINEID another value
// than the row's own is refused (5, naming the column) before anything is written; the row's own value is
// accepted.
#include <functional>

#include "HeaderFixture.h"

namespace contractmts_test {
namespace {

using com::Variant;

class Keys : public HeaderTest {
 protected:
  // The fields a new line needs, so a refusal can only come from the key fields in extra.
  static com::DictionaryPtr Priced(std::initializer_list<std::pair<const char*, Variant>> extra) {
    auto rec = Rec({{"QUANTITY", Variant(2)}, {"PRICE", Variant(3)}, {"DISCPERC", Variant(0)},
                    {"DISCAMOUNT", Variant(0)}, {"LANDEDCOST", Variant(0)}, {"UNIT", Variant("PCS")}});
    for (const auto& [k, v] : extra) rec->Add(Variant(k), v);
    return rec;
  }
  // The rows a refused call must leave untouched: header titles, plus each line's remark and
  // quantity.
  std::vector<std::string> Tables() const {
    auto rows = Rows("SELECT CONTRACTHEADERID, TITLE FROM CONTRACTHEADER ORDER BY 1");
    for (const auto& r : Rows("SELECT CONTRACTHEADERID, CONTRACTLINEID, REMARK, QUANTITY FROM CONTRACTLINE "
                              "ORDER BY 1, 2"))
      rows.push_back(r);
    return rows;
  }
};

TEST_P(Keys, ARecordNeverMovesAKey) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* column;  // refused naming it; nullptr: accepted
  } cases[] = {
      {"header renumbered", [&] { NewHeader()->UpdateContractHeader(1, Rec({{"CONTRACTHEADERID", Variant(777)}})); },
       "CONTRACTHEADERID"},
      {"header renumbered in lower case, after a title",
       [&] { NewHeader()->UpdateContractHeader(1, Rec({{"TITLE", Variant("x")}, {"contractheaderid", Variant(2)}})); },
       "contractheaderid"},
      {"header key blanked", [&] { NewHeader()->UpdateContractHeader(1, Rec({{"CONTRACTHEADERID", Variant(" ")}})); },
       "CONTRACTHEADERID"},
      {"header key as text", [&] { NewHeader()->UpdateContractHeader(1, Rec({{"CONTRACTHEADERID", Variant("1x")}})); },
       "CONTRACTHEADERID"},
      {"header's own key", [&] {
         // A key given as text is compared by value, so "1" is accepted while "1x" and " " are
         // refused.
         NewHeader()->UpdateContractHeader(1, Rec({{"CONTRACTHEADERID", Variant("1")}, {"TITLE", Variant("kept")}}));
       }, nullptr},
      {"line moved to a header that does not exist",
       [&] { NewLine()->UpdateContractLine(1, Rec({{"CONTRACTHEADERID", Variant(4242)}}), Variant(1)); },
       "CONTRACTHEADERID"},
      {"line moved to another header of its own identifier",
       [&] { NewLine()->UpdateContractLine(1, Rec({{"REMARK", Variant("r")}, {"CONTRACTHEADERID", Variant(2)}})); },
       "CONTRACTHEADERID"},
      {"line renumbered", [&] { NewLine()->UpdateContractLine(1, Rec({{"CONTRACTLINEID", Variant(9)}}), Variant(1)); },
       "CONTRACTLINEID"},
      {"every line onto one number",
       [&] { NewLine()->UpdateContractLine(1, Rec({{"CONTRACTLINEID", Variant(1)}, {"REMARK", Variant("r")}})); },
       "CONTRACTLINEID"},
      {"line's own keys", [&] {
         NewLine()->UpdateContractLine(1, Rec({{"CONTRACTHEADERID", Variant(1)}, {"CONTRACTLINEID", Variant(2.0)},
                                               {"REMARK", Variant("kept")}}),
                                       Variant(2));
       }, nullptr},
      {"new line under another header",
       [&] { NewLine()->CreateContractLine(1, Priced({{"CONTRACTHEADERID", Variant(4242)}})); }, "CONTRACTHEADERID"},
      {"new line numbered by the caller",
       [&] { NewLine()->CreateContractLine(1, Priced({{"CONTRACTLINEID", Variant(9)}})); }, "CONTRACTLINEID"},
      {"new line with its own header", [&] {
         NewLine()->CreateContractLine(2, Priced({{"CONTRACTHEADERID", Variant(2)}, {"REMARK", Variant("new")}}));
       }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same two headers and two lines.
    Exec("DELETE FROM CONTRACTLINE");
    Exec("DELETE FROM CONTRACTHEADER");
    Header(1, {{"TITLE", Q("one")}});
    Header(2, {{"TITLE", Q("two")}});
    Line(1, 1, {{"REMARK", Q("a")}});
    Line(1, 2, {{"REMARK", Q("b")}});
    const auto before = Tables();
    OnFreshThread([&] {
      // Accepted cases call directly, without catching an error.
      if (!c.column) {
        c.call();
        return;
      }
      const com::Error e = Caught(c.call);
      // The refusal is 5, and the message names the column as the record spelled it, lower case
      // included.
      EXPECT_EQ(e.Number(), com::err::InvalidCall) << e.Description();
      EXPECT_NE(e.Description().find(c.column), std::string::npos) << e.Description();
    });
    // Only refused cases must leave the tables as they were; accepted cases wrote.
    if (c.column) {
      EXPECT_EQ(Tables(), before);
    }
  }
  // The accepted cases wrote what they were given, and nothing moved.
  EXPECT_EQ(Rows("SELECT CONTRACTHEADERID, CONTRACTLINEID, REMARK FROM CONTRACTLINE ORDER BY 1, 2"),
            (std::vector<std::string>{"1|1|a", "1|2|b", "2|1|new"}));
}

TEST_P(Keys, UpdatesOfTheOwnKeysKeepEveryRow) {
  Header(1, {{"TITLE", Q("one")}});
  Line(1, 1);
  OnFreshThread([&] {
    NewHeader()->UpdateContractHeader(1, Rec({{"CONTRACTHEADERID", Variant(1)}, {"TITLE", Variant("kept")}}));
    // With no line number, CONTRACTLINEID 1 matches the only line, so no row is renumbered and the
    // call is accepted.
    NewLine()->UpdateContractLine(1, Rec({{"CONTRACTLINEID", Variant(1)}, {"REMARK", Variant("r")}}));
  });
  EXPECT_EQ(Tables(), (std::vector<std::string>{"1|kept", "1|1|r|100"}));
}

ZEQO_INSTANTIATE_DATABASE_TEST(Keys);

}  // namespace
}  // namespace contractmts_test
