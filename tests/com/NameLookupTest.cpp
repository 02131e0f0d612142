// Lookups by key and by name, made without copying the key: a dictionary's keys of every kind as it grows and
// shrinks, members and classes by name in any case and of any length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/Dictionary.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "support/Errors.h"

using namespace com;

namespace {

// Keys that name one entry each, with the other spellings of the same key beside them.
struct KeyCase {
  // The spelling under which the entry is added.
  Variant key;
  // Keys of other types or values that must find the same entry.
  std::vector<Variant> same;
};

TEST(NameLookup, DictionaryKeysOfEveryKindStayApartAsTheDictionaryGrowsAndShrinks) {
  auto object = Dictionary::New();
  const std::vector<KeyCase> cases = {
      {Variant(int32_t{5}), {Variant(int16_t{5}), Variant(5.0), Variant(uint8_t{5}), Variant(Currency::FromDouble(5))}},
      {Variant(0.0), {Variant(-0.0), Variant(int32_t{0})}},
      {Variant("5"), {}},
      {Variant("CONTRACTHEADERID"), {}},
      {Variant("contractheaderid"), {}},
      {Variant(Date{5}), {}},
      {Variant(true), {}},
      {Variant(false), {}},
      {Variant::Null(), {}},
      {Variant(), {}},
      {Variant(ObjectPtr(object)), {}},
      {Variant(std::string(200, 'k')), {}},
  };
  Dictionary d;
  // Filler keys around the cases: the index grows past its first size several times.
  for (int i = 0; i < 300; ++i) d.Add(Variant("F" + std::to_string(i)), Variant(i));
  for (size_t i = 0; i < cases.size(); ++i) d.Add(cases[i].key, Variant(static_cast<int32_t>(i)));
  // 400 keys from 300.5 to 699.5, none equal to an integer, added after the cases so they are
  // indexed as the dictionary grows.
  for (int i = 300; i < 700; ++i) d.Add(Variant(static_cast<double>(i) + 0.5), Variant(i));
  auto check = [&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(d.Item(cases[i].key).ToLong(), static_cast<int32_t>(i));
      for (const Variant& s : cases[i].same) EXPECT_EQ(d.Item(s).ToLong(), static_cast<int32_t>(i));
      // Adding any case key a second time fails with 457, whichever type it has.
      EXPECT_EQ(zeqo::test::Caught([&] { d.Add(cases[i].key, Variant()); }).Number(), 457);
    }
  };
  check();
  // 300 fillers, 400 fractional keys and 12 cases give 712 entries.
  EXPECT_EQ(d.Count(), static_cast<int32_t>(700 + cases.size()));
  // A removal and a renaming keep every other key where it was, in its order.
  d.Remove(Variant("F7"));
  d.RenameKey(Variant("F8"), Variant("G8"));
  EXPECT_FALSE(d.Exists(Variant("F7")));
  EXPECT_FALSE(d.Exists(Variant("F8")));
  EXPECT_EQ(d.Item(Variant("G8")).ToLong(), 8);
  // F8 was at position 8; removing F7 moves it up to 7, and renaming it keeps that position.
  EXPECT_EQ(d.Entries()[7].key.ToString(), "G8");
  // Renaming to a key that already exists fails with 457, like a duplicate Add.
  EXPECT_EQ(zeqo::test::Caught([&] { d.RenameKey(Variant("G8"), Variant("F9")); }).Number(), 457);
  check();
  EXPECT_EQ(d.Item(Variant(699.5)).ToLong(), 699);
  // A key that cannot be one is refused wherever it is given.
  EXPECT_EQ(zeqo::test::Caught([&] { d.Exists(Variant::Missing()); }).Number(), 449);
  // An array cannot be a key and fails with 13.
  EXPECT_EQ(zeqo::test::Caught([&] { d.Add(Variant(SafeArray::Vector({Variant(1)})), Variant()); }).Number(), 13);
  const int32_t before = d.Count();
  EXPECT_EQ(zeqo::test::Caught([&] { d.Item(Variant::Missing()); }).Number(), 449);
  // A failed Item lookup adds no entry.
  EXPECT_EQ(d.Count(), before);
  d.RemoveAll();
  // After RemoveAll the old keys are no longer found, and a key can be added again from an empty
  // dictionary.
  EXPECT_FALSE(d.Exists(cases[0].key));
  d.Add(cases[0].key, Variant(1));
  EXPECT_EQ(d.Count(), 1);
}

// Gives one member a short name and one a name much longer than usual, so both sizes of name are
// looked up.
class Named final : public Object {
 public:
  int32_t Short() { return 1; }
  int32_t Long() { return 2; }
  const char* ClassName() const override { return "Test.Named"; }
  const DispatchTable* Dispatch() const override {
    static const DispatchTable t = DispatchBuilder<Named>()
                                       .Method("Short", &Named::Short)
                                       .Method(LongName(), &Named::Long)
                                       .Build();
    return &t;
  }
  static std::string LongName() { return "AMemberWhoseNameIsLongerThanAnyNameAMemberUsuallyHasAndThenSomeMore_" + std::string(40, 'x'); }
};

TEST(NameLookup, MembersAndClassesAreFoundByNameInAnyCaseAndOfAnyLength) {
  Named n;
  for (const std::string& name : {std::string("Short"), std::string("SHORT"), std::string("short")})
    EXPECT_EQ(n.Invoke(name, DispKind::Method, {}).ToLong(), 1) << name;
  std::string upper = Named::LongName();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& name : {Named::LongName(), upper})
    EXPECT_EQ(n.Invoke(name, DispKind::Method, {}).ToLong(), 2) << name;
  // One character more than the long name, or one fewer than "Short", finds no member and fails
  // with 438.
  EXPECT_EQ(zeqo::test::Caught([&] { n.Invoke(Named::LongName() + "y", DispKind::Method, {}); }).Number(), 438);
  EXPECT_EQ(zeqo::test::Caught([&] { n.Invoke("Shor", DispKind::Method, {}); }).Number(), 438);
  // A name of a found member's length and ends is no other name of it.
  EXPECT_EQ(zeqo::test::Caught([&] { n.Invoke("Shxrt", DispKind::Method, {}); }).Number(), 438);
  // Case may differ at every position, not only at the first letter.
  EXPECT_EQ(n.Invoke("sHoRt", DispKind::Method, {}).ToLong(), 1);

  // Two class identifiers, one short and one with 200 repeated letters, so identifier lookup is
  // exercised at both sizes.
  const std::string shortId = "Test.NamedShort", longId = "Test." + std::string(200, 'N') + ".Named";
  RegisterFactory(shortId, [] { return std::make_shared<Named>(); });
  RegisterFactory(longId, [] { return std::make_shared<Named>(); });
  std::string longLower = longId;
  for (char& c : longLower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& id : {shortId, std::string("TEST.NAMEDSHORT"), longId, longLower})
    EXPECT_EQ(CallMethod(CreateObject(id), "Short").ToLong(), 1) << id;
  // An identifier that only extends a registered one is not found, and creation fails with 429.
  EXPECT_EQ(zeqo::test::Caught([&] { CreateObject(longId + "x"); }).Number(), 429);
  // Removes both factories so no later test can create these identifiers.
  UnregisterFactory(shortId);
  UnregisterFactory(longId);
}

TEST(NameLookup, NamesCompareIgnoringTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // "Same" means equal once ASCII letters are folded to one case; equal lengths are needed as
  // well.
  const std::vector<Case> cases = {
      {"Short", "sHORT", true},
      {"CURRENCY", "currency", true},
      {"CURRENCYCODE", "CurrencyCode", true},
      {"PAYMENTMETHODCODES", "paymentMethodCodes", true},
      {"CURRENCYCODE", "CURRENCYCODX", false},
      {"CURRENCYCODE", "CURRXNCYCODE", false},
      {"PAYMENTMETHODCODES", "PAYMENTMETHODCODEZ", false},
      {"PAYMENTMETHODCODES", "PAYMENTMXTHODCODES", false},
      {"A@B[C]D^", "a`b{c}d~", false},
      {"ABCDEFGH@", "abcdefgh`", false},
      {"ÉTAT_DES_LIEUX", "état_des_lieux", false},
      {"CODE", "CODES", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Both argument orders are checked, so the comparison must give the same answer either way.
    EXPECT_EQ(SameTextIgnoringCase(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
