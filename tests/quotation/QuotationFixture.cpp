/*
 * Prepares each quotation test on top of the line fixture and builds the variant arrays that
 * CreateContractFromQuotation takes. SetUp points the server configuration's Tircom connection at
 * a common database, which is a separate common.db file on SQLite and the test's own connection
 * string otherwise. It then creates the currency, period, cost reduction and attribute schemas
 * there, and on SQLite drops from the test database every table the common database also holds.
 * LineOf and HeaderDetails lay given fields over complete default rows, while Lines, HeaderDetails
 * and Table lay rows out as (field, row) matrices. Create runs the creation inside InTransaction.
 */
#include "QuotationFixture.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Suite/AttributeSetup.h"
#include "Suite/CurrencySetup.h"
#include "Suite/PeriodSetup.h"
#include "Suite/ResponseProcessorSetup.h"
#include "VylenorFramework/Setup.h"
#include "com/Registry.h"
#include "support/FaultSweep.h"

namespace fs = std::filesystem;

namespace quotation_test {

void QuotationTest::SetUp() {
  LineTest::SetUp();
  // Stops when the base setup skipped the test or failed fatally, so no configuration or schema is
  // written for a test that will not run.
  if (IsSkipped() || HasFatalFailure()) return;
  common_ = IsSQLite() ? "Provider=SQLite;Data Source=" + Dir() + "/common.db" : ConnectionString();
  std::ifstream in(Inst().ConfigPath());
  nlohmann::json config = nlohmann::json::parse(in);
  // Only this one connection string is replaced; the rest of the configuration read from
  // ConfigPath is written back as it was parsed.
  config["applications"]["VylServer"]["connectionStrings"]["Tircom"] = common_;
  vylenor::WriteConfiguration(Inst().ConfigPath(), config.dump());
  // The schemas are created before the loop below, because that loop lists the common database's
  // tables to decide what to drop.
  suite::CreateCurrencySchema(common_);
  suite::CreatePeriodSchema(common_);
  suite::CreateCostReductionSchema(common_);
  suite::CreateAttributeSchema(common_);
  // The stand-ins' tables live in the common database only: a transaction over both files finds a table by
  // its name in either, and refuses a name both hold.
  if (IsSQLite())
    for (const auto& t : zeqo::test::DatabaseTables(common_))
      if (!Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" + t + "'").empty())
        Exec("DROP TABLE " + t);
}

std::shared_ptr<ZeqoContractMTS::IContract> QuotationTest::NewHeaderClass() const {
  // dynamic_pointer_cast yields null when the created object is not an IContract; that case is
  // turned into an exception rather than returned.
  auto c = std::dynamic_pointer_cast<ZeqoContractMTS::IContract>(com::CreateObject("ZeqoContractMTS.Contract"));
  if (!c) throw std::runtime_error("ZeqoContractMTS.Contract does not offer its interface");
  return c;
}

Fields QuotationTest::LineOf(int32_t lineNo, const Fields& given) {
  // Defaults for the 29 fields 0 to 28 of a line, with fields 18 and 19 null; e.g. LineOf(20, {{5,
  // Variant(3.0)}}) gives field 1 = 20 and field 5 = 3.0, and the other 27 fields as listed.
  Fields f = {{0, Variant("100")},       {1, Variant(lineNo)},          {2, Variant(4711)},
              {3, Variant("P-1")},       {4, Variant("Bolt")},          {5, Variant(5.0)},
              {6, Variant("PCS")},       {7, Variant(Day(2026, 2, 1))}, {8, Variant(Day(2026, 3, 1))},
              {9, Variant(1)},           {10, Variant(1)},              {11, Variant(0)},
              {12, Variant(12.5)},       {13, Variant(2.0)},            {14, Variant(13.0)},
              {15, Variant(1.5)},        {16, Variant(2.5)},            {17, Variant(19.0)},
              {18, Variant::Null()},     {19, Variant::Null()},         {20, Variant("remark")},
              {21, Variant("not read")}, {22, Variant(62.5)},           {23, Variant(7)},
              {24, Variant(10)},         {25, Variant("PRJ")},          {26, Variant("ACME")},
              {27, Variant("M-1")},      {28, Variant("S-1")}};
  // Given fields overwrite the defaults by key; f[k] inserts when k is not among them.
  for (const auto& [k, v] : given) f[k] = v;
  return f;
}

Variant QuotationTest::Lines(const std::vector<Fields>& rows) {
  // The matrix is 29 fields by the number of rows, and each row is written by key, so a field
  // absent from a row leaves that cell at the array's initial value; no rows give a 29 by 0
  // matrix.
  com::SafeArray a = com::SafeArray::Matrix(29, int32_t(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (const auto& [k, v] : rows[r]) a.At(k, int32_t(r)) = v;
  return Variant(std::move(a));
}

Variant QuotationTest::HeaderDetails(const Fields& given) {
  Fields f = {{0, Variant("Q-100")},   {1, Variant(42)},    {2, Variant("buyer1")},        {3, Variant(7)},
              {4, Variant("sup1")},    {5, Variant(Day(2026, 2, 1))}, {6, Variant(Day(2026, 6, 30))},
              {7, Variant::Null()},    {8, Variant::Null()}, {9, Variant("EUR")},          {10, Variant("PT")},
              {11, Variant("PM")},     {12, Variant("DT")}, {13, Variant("DM")},           {14, Variant("PK")},
              {15, Variant("WT")},     {16, Variant("PN")}, {17, Variant("from the quotation")}, {18, Variant(1)}};
  for (const auto& [k, v] : given) f[k] = v;
  // A single-row matrix of 19 fields, filled from the merged defaults.
  com::SafeArray a = com::SafeArray::Matrix(19, 1);
  for (const auto& [k, v] : f) a.At(k, 0) = v;
  return Variant(std::move(a));
}

Variant QuotationTest::Table(const std::vector<std::vector<Variant>>& rows) {
  size_t fields = 0;
  // The field count is the longest row's length, so shorter rows leave their trailing cells unset;
  // e.g. rows of 4 and 5 values give a 5 by 2 matrix.
  for (const auto& r : rows) fields = std::max(fields, r.size());
  com::SafeArray a = com::SafeArray::Matrix(int32_t(fields), int32_t(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t f = 0; f < rows[r].size(); ++f) a.At(int32_t(f), int32_t(r)) = rows[r][f];
  return Variant(std::move(a));
}

Variant QuotationTest::QuotationFile(const Variant& line, const std::string& storedName) const {
  // Each file gets a folder of its own named after it, and the file inside holds its own name as
  // its content.
  const std::string folder = Dir() + "/Quor/FILESTORAGE/USERDATA/Quotation/9/1/" + storedName + "/";
  fs::create_directories(folder);
  std::ofstream(folder + storedName) << storedName;
  // The row holds five values: the line (Null for the header), the folder with its trailing slash,
  // the stored name, false and "TERMS".
  return Arr({line, Variant(folder), Variant(storedName), Variant(false), Variant("TERMS")});
}

com::DictionaryPtr QuotationTest::Create(const com::DictionaryPtr& input, Variant& errors, int32_t origin) const {
  com::DictionaryPtr result;
  // NewHeaderClass is called inside the lambda, so the object is created within the transaction;
  // origin defaults to 2.
  InTransaction([&] { result = NewHeaderClass()->CreateContractFromQuotation(origin, input, errors); });
  return result;
}

}  // namespace quotation_test
