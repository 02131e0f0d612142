/*
 * Supplies the helpers shared by the contract line tests: writing the product configuration,
 * creating the line object, seeding delivery schedules and attachment files, listing the stored
 * files, and turning one fixed quotation line into contract lines. SetUp builds the referential
 * masters and then writes a Fenwa configuration with basis "2", so a test that wants another basis
 * calls Configure again before its line is created. Attach and StoredFiles share one storage tree
 * below StorageRoot. LinesFromQuotation runs inside InTransaction and opens, passes in and closes
 * an ADO connection of its own.
 */
#include "LineFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Install/Install.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Suite/ReferentialCheckerSetup.h"
#include "ado/Connection.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"
#include "support/Transaction.h"

namespace fs = std::filesystem;

namespace contractmts_test {

// The body runs as the root of its own transaction, which votes commit when the body returns.
void LineTest::InTransaction(const std::function<void()>& body) { zeqo::test::RunInTransaction(body); }

namespace {

// A table (field, row) of the rows.
com::Variant Table(const std::vector<std::vector<com::Variant>>& rows) {
  // The matrix is indexed as (field, row), so a single row of 29 values becomes a 29 × 1 table.
  // The width comes from the first row, and rows.at(0) throws std::out_of_range when there are no
  // rows.
  com::SafeArray a = com::SafeArray::Matrix(int32_t(rows.at(0).size()), int32_t(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t f = 0; f < rows[r].size(); ++f) a.At(int32_t(f), int32_t(r)) = rows[r][f];
  return com::Variant(std::move(a));
}

// One quotation line (number 10) with a user-data row, a price tier and a schedule, as the quotation side
// hands it to the lines from a quotation.
com::DictionaryPtr QuotationLine() {
  using com::Variant;
  const std::vector<Variant> line = {
      Variant("Q-1"), Variant(10), Variant(4711), Variant("P-1"), Variant("Bolt"), Variant(5.0), Variant("PCS"),
      Variant(Day(2026, 2, 1)), Variant(Day(2026, 3, 1)), Variant(1), Variant(1), Variant(0), Variant(12.5),
      Variant(0.0), Variant(0.0), Variant(0.0), Variant(0.0), Variant(0.0), Variant::Null(), Variant::Null(),
      Variant("from a quotation"), Variant(""), Variant(62.5), Variant(7), Variant(10), Variant("PRJ"),
      Variant("ACME"), Variant("M-1"), Variant("S-1")};
  return Rec({{"LINEDETAILS", Table({line})},
              {"USERDATA", Table({{Variant("Q-1"), Variant(10), Variant("COLOUR"), Variant("red"), Variant("")}})},
              {"PRICEBREAKUP", Table({{Variant("Q-1"), Variant(10), Variant(10.0), Variant(11.0)}})},
              {"DELIVERYSCHEDULE", Table({{Variant("Q-1"), Variant(10), Variant(Day(2026, 2, 2)), Variant(5.0)}})}});
}

}  // namespace

// The line object comes from the object context, so it joins the transaction InTransaction opened;
// NewLine uses com::CreateObject instead.
com::Variant LineTest::LinesFromQuotation(int32_t header) const {
  com::Variant ids;
  InTransaction([&] {
    auto line = std::dynamic_pointer_cast<ZeqoContractMTS::IContractLine>(
        mts::GetObjectContext()->CreateInstance("ZeqoContractMTS.ContractLine"));
    com::Variant cn(com::CreateObject("ADODB.Connection"));
    cn.As<ado::Connection>()->Open(com::Variant(ConnectionString()));
    com::Variant errors;
    // The connection is handed in as the last argument and closed here once the call returns.
    // errors is expected to come back holding a dictionary.
    ids = line->CreateCtrLineFromQtn(2, header, QuotationLine(), errors, cn);
    cn.As<ado::Connection>()->Close();
    // Any entry in errors becomes the ContractHeaderNotFound product error, raised inside the
    // transaction.
    if (errors.As<com::Dictionary>()->Count() > 0) Lib::RaiseProductError(EProductError::ContractHeaderNotFound);
  });
  return ids;
}

// Each pair is added with Dictionary::Add in the order given, and the expected strings in the
// tests rely on that order.
com::DictionaryPtr Rec(std::initializer_list<std::pair<const char*, com::Variant>> items) {
  auto d = com::Dictionary::New();
  for (const auto& [k, v] : items) d->Add(com::Variant(k), v);
  return d;
}

// A skipped engine or a failed base setup leaves nothing to build on, so the schema is created
// only when both are clear. Every line test then starts from Fenwa with basis "2".
void LineTest::SetUp() {
  ContractTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  suite::CreateReferentialSchema(ConnectionString());
  Configure(true, "2");
}

// The parameter map is assigned as a whole, so an empty plannedCost also drops any
// PLANNEDACQUISITIONCOST that an earlier call wrote.
void LineTest::Configure(bool fenwa, const std::string& plannedCost) const {
  install::Configuration config = Inst().DatabaseConfig(ConnectionString());
  config.application = fenwa ? "Fenwa" : "Strevo";
  config.parameters = {{"CENTRALFILESTORAGE", "0"}, {"FILESTORAGEPATH", Dir() + "/central/"}};
  if (!plannedCost.empty()) config.parameters["PLANNEDACQUISITIONCOST"] = plannedCost;
  config.parametersAsGlobal = true;
  install::WriteConfiguration(Inst().ConfigPath(), config);
}

// A failed cast throws std::runtime_error here rather than handing the test a null pointer.
std::shared_ptr<ZeqoContractMTS::IContractLine> LineTest::NewLine() const {
  auto c = std::dynamic_pointer_cast<ZeqoContractMTS::IContractLine>(com::CreateObject("ZeqoContractMTS.ContractLine"));
  if (!c) throw std::runtime_error("ZeqoContractMTS.ContractLine does not offer its interface");
  return c;
}

// date and quantity go into Insert as they are, so the caller passes them already written as SQL
// literals.
void LineTest::Schedule(int32_t header, int32_t line, const std::string& date, const std::string& quantity) const {
  Insert("CONTRACTDELSCHEDULE", {{"CONTRACTHEADERID", std::to_string(header)},
                                 {"CONTRACTLINEID", std::to_string(line)},
                                 {"DELIVERYDATE", date},
                                 {"QUANTITY", quantity}});
}

std::string LineTest::StorageRoot() const { return Dir() + "/Quor/FILESTORAGE/USERDATA/Contract/"; }

int32_t LineTest::Attach(int32_t header, int32_t line, const std::string& name) const {
  Exec("INSERT INTO ATTACHMENT (OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) VALUES (6, " +
       std::to_string(header) + ", " + std::to_string(line) + ", 'seeding', 0, " + D(2026, 1, 1) + ")");
  const int32_t id = std::stoi(Rows("SELECT ATTACHMENTID FROM ATTACHMENT WHERE FILENAME = 'seeding'").at(0));
  const std::string stored = std::to_string(id) + "_" + name;
  Exec("UPDATE ATTACHMENT SET FILENAME = " + Q(stored) + " WHERE ATTACHMENTID = " + std::to_string(id));
  const std::string folder =
      StorageRoot() + std::to_string(header) + "/" + std::to_string(line) + "/" + std::to_string(id) + "/";
  fs::create_directories(folder);
  std::ofstream(folder + stored) << name;
  return id;
}

// A missing root gives an empty list. The paths are sorted because the order of a directory
// iteration is unspecified.
std::vector<std::string> LineTest::StoredFiles() const {
  std::vector<std::string> out;
  if (!fs::exists(StorageRoot())) return out;
  for (auto it = fs::recursive_directory_iterator(StorageRoot()); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), StorageRoot()).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace contractmts_test
