#include "LineFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Install/Install.h"
#include "Suite/ReferentialCheckerSetup.h"
#include "com/Registry.h"
#include "support/Transaction.h"

namespace fs = std::filesystem;

namespace contractmts_test {

void LineTest::InTransaction(const std::function<void()>& body) { zeqo::test::RunInTransaction(body); }

com::DictionaryPtr Rec(std::initializer_list<std::pair<const char*, com::Variant>> items) {
  auto d = com::Dictionary::New();
  for (const auto& [k, v] : items) d->Add(com::Variant(k), v);
  return d;
}

void LineTest::SetUp() {
  ContractTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  suite::CreateReferentialSchema(ConnectionString());
  Configure(true, "2");
}

void LineTest::Configure(bool fenwa, const std::string& plannedCost) const {
  install::Configuration config = Inst().DatabaseConfig(ConnectionString());
  config.application = fenwa ? "Fenwa" : "Strevo";
  config.parameters = {{"CENTRALFILESTORAGE", "0"}, {"FILESTORAGEPATH", Dir() + "/central/"}};
  if (!plannedCost.empty()) config.parameters["PLANNEDACQUISITIONCOST"] = plannedCost;
  config.parametersAsGlobal = true;
  install::WriteConfiguration(Inst().ConfigPath(), config);
}

std::shared_ptr<ZeqoContractMTS::IContractLine> LineTest::NewLine() const {
  auto c = std::dynamic_pointer_cast<ZeqoContractMTS::IContractLine>(com::CreateObject("ZeqoContractMTS.ContractLine"));
  if (!c) throw std::runtime_error("ZeqoContractMTS.ContractLine does not offer its interface");
  return c;
}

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

std::vector<std::string> LineTest::StoredFiles() const {
  std::vector<std::string> out;
  if (!fs::exists(StorageRoot())) return out;
  for (auto it = fs::recursive_directory_iterator(StorageRoot()); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), StorageRoot()).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace contractmts_test
