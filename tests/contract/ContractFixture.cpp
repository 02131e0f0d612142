/*
 * Seeding helpers for the contract tests: SQL literal builders for text and dates, a column merge,
 * and ContractTest methods that turn column lists into INSERT statements run through Exec. Header
 * and Line start from default columns, let the caller's columns replace or extend them through
 * Merge, and pass the result to Insert. PriceTier and DiscountTier build their rows without
 * defaults. SetUp builds the currency schema on top of the installation fixture, so conversions
 * have tables to read.
 */
#include "ContractFixture.h"

#include <algorithm>

#include "Suite/CurrencySetup.h"
#include "VylenorFramework/Setup.h"
#include "ado/Ado.h"
#include "com/Registry.h"

namespace contract_test {

// Each single quote is doubled inside the literal: O'K becomes 'O''K'.
std::string Q(const std::string& text) {
  std::string s = "'";
  for (char c : text) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

com::Date Day(int year, int month, int day, int hour, int minute, int second) {
  return com::Date::FromParts(year, month, day, hour, minute, second);
}

std::string D(int year, int month, int day, int hour, int minute, int second) {
  // The date is built with Day and formatted by ado::FormatDateLiteral, so every seeded date
  // literal comes from that one formatter.
  return ado::FormatDateLiteral(Day(year, month, day, hour, minute, second));
}

com::Variant Arr(std::initializer_list<com::Variant> items) { return com::Variant(com::SafeArray::Vector(items)); }

void ContractTest::SetUp() {
  InstallationTest::SetUp();
  // Stops when the base setup skipped the test or failed fatally, so the schema is created only on
  // an installation that finished its own setup.
  if (IsSkipped() || HasFatalFailure()) return;
  suite::CreateCurrencySchema(ConnectionString());
}

std::shared_ptr<ZeqoContract::IContract> ContractTest::NewContract() const {
  // A null result from the cast becomes an exception, so callers never receive a null contract.
  auto c = std::dynamic_pointer_cast<ZeqoContract::IContract>(com::CreateObject("ZeqoContract.Contract"));
  if (!c) throw std::runtime_error("ZeqoContract.Contract does not offer its interface");
  return c;
}

void ContractTest::Insert(const std::string& table, const Columns& columns) const {
  std::string names, values;
  // Names and values are joined in the same order, so the i-th value lands in the i-th column.
  // Values are inserted as raw SQL text, which is why callers pass them through Q or D.
  for (const auto& [name, value] : columns) {
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += name;
    values += value;
  }
  Exec("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
}

// defaults is taken by value, changed and returned. A given column with a default's name replaces
// that default in place and keeps its position; any other given column is appended. A repeated
// given name therefore ends with its last value. Example: A=1, B=2 merged with B=5, C=3 gives A=1,
// B=5, C=3.
Columns Merge(Columns defaults, const Columns& given) {
  for (const auto& g : given) {
    auto it = std::find_if(defaults.begin(), defaults.end(), [&](const auto& d) { return d.first == g.first; });
    if (it != defaults.end()) it->second = g.second;
    else defaults.push_back(g);
  }
  return defaults;
}

void ContractTest::Header(int32_t id, const Columns& columns) const {
  // The title is built from the id and quoted with Q; every other default is already SQL literal
  // text, and the caller's columns win through Merge.
  Insert("CONTRACTHEADER", Merge({{"CONTRACTHEADERID", std::to_string(id)},
                                  {"TITLE", Q("Contract " + std::to_string(id))},
                                  {"HEADERSTATUS", "25"},
                                  {"BUSINESSPARTNERID", "42"},
                                  {"BUYERID", Q("buyer1")},
                                  {"CATEGORYID", "7"},
                                  {"CURRENCYCODE", Q("EUR")},
                                  {"AUTHORISEALLBUYERS", "0"},
                                  {"VALUECONTROL", "0"}},
                                 columns));
}

void ContractTest::Line(int32_t header, int32_t line, const Columns& columns) const {
  // Both break-up flags default to 0, so a line has no tiers unless a test sets them. The validity
  // dates are built with D.
  Insert("CONTRACTLINE", Merge({{"CONTRACTHEADERID", std::to_string(header)},
                                {"CONTRACTLINEID", std::to_string(line)},
                                {"LINESTATUS", "25"},
                                {"UNIT", Q("PCS")},
                                {"QUANTITY", "100"},
                                {"PRICE", "10"},
                                {"DISCPERC", "0"},
                                {"DISCAMOUNT", "0"},
                                {"INCLPRICEBKP", "0"},
                                {"INCLDISCBKP", "0"},
                                {"RFQGENERATED", "0"},
                                {"VALUECONTROL", "0"},
                                {"EFFECTIVEDATE", D(2026, 1, 1)},
                                {"EXPIRYDATE", D(2026, 12, 31)}},
                               columns));
}

void ContractTest::PriceTier(int32_t header, int32_t line, double quantity, const std::string& price) const {
  // Tier rows skip Merge and have no defaults. The quantity goes through com::FormatDouble, while
  // the price is expected to arrive as literal text.
  Insert("CONTRACTPRICE", {{"CONTRACTHEADERID", std::to_string(header)},
                           {"CONTRACTLINEID", std::to_string(line)},
                           {"QUANTITY", com::FormatDouble(quantity)},
                           {"PRICE", price}});
}

void ContractTest::DiscountTier(int32_t header, int32_t line, double quantity, const std::string& percent,
                                const std::string& amount) const {
  Insert("CONTRACTDISCOUNT", {{"CONTRACTHEADERID", std::to_string(header)},
                              {"CONTRACTLINEID", std::to_string(line)},
                              {"QUANTITY", com::FormatDouble(quantity)},
                              {"DISCPERC", percent},
                              {"DISCAMOUNT", amount}});
}

void ContractTest::AddUser(const std::string& userId, const std::string& employeeNumber) const {
  // The e-mail address is derived from the user id, so each added user gets its own.
  vylenor::MemberUser u;
  u.userId = userId;
  u.emailAddress = userId + "@example.com";
  u.employeeNumber = employeeNumber;
  vylenor::AddMembershipUser(ConnectionString(), u);
}

}  // namespace contract_test
