#include "HeaderFixture.h"

#include "Suite/CategorySetup.h"
#include "Suite/StandInSchemas.h"
#include "Suite/WorkflowSetup.h"
#include "com/Registry.h"

namespace contractmts_test {

// An empty or non-object value gives no entries. Each key is tagged "text " or "long " by its
// type. A negative item is shown as its low 16 bits and any other item as its text.
std::vector<std::string> Entries(const com::Variant& dic) {
  std::vector<std::string> out;
  if (!dic.IsObject() || !dic.Obj()) return out;
  for (const auto& e : dic.As<com::Dictionary>()->Entries())
    out.push_back(std::string(e.key.IsString() ? "text " : "long ") + e.key.ToString() + "=" +
                  (e.item.ToLong() < 0 ? std::to_string(e.item.ToLong() & 0xFFFF) : e.item.ToString()));
  return out;
}

std::string Ids(const com::Variant& v) {
  // A value that is not an array gives "Empty" when it is empty and "?" otherwise, so tests can
  // tell a missing list from a wrong type.
  if (!v.IsArray()) return v.IsEmpty() ? "Empty" : "?";
  std::string s;
  for (const com::Variant& x : v.Arr().Data()) s += (s.empty() ? "" : ",") + x.ToString();
  return s;
}

void HeaderTest::SetUp() {
  LineTest::SetUp();
  // Stops when the base set-up was skipped or failed, so no schemas are created on an unusable
  // connection.
  if (IsSkipped() || HasFatalFailure()) return;
  suite::CreateStandInSchemas(ConnectionString());  // the installation's stand-in tables, the periods' among them
  suite::CreateWorkflowSchema(ConnectionString());
  suite::CreateCategorySchema(ConnectionString());
  suite::SetCategory(ConnectionString(), 7, std::string("CTR"));
}

std::shared_ptr<ZeqoContractMTS::IContract> HeaderTest::NewHeader() const {
  // Creation goes through the registry by name. A failed cast throws instead of returning null, so
  // every test using the result can call it directly.
  auto c = std::dynamic_pointer_cast<ZeqoContractMTS::IContract>(com::CreateObject("ZeqoContractMTS.Contract"));
  if (!c) throw std::runtime_error("ZeqoContractMTS.Contract does not offer its interface");
  return c;
}

void HeaderTest::Approvers(const std::string& group, const std::vector<std::string>& users) const {
  suite::SetApprovers(ConnectionString(), group, users);
}

// Rows come back as "id|status", and the first '|' is turned into ':'. For example, a header at 20
// with two lines gives "20 1:20 2:20", and an absent header starts with "missing".
std::string HeaderTest::Statuses(int32_t header) const {
  const std::string id = std::to_string(header);
  auto h = Rows("SELECT HEADERSTATUS FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + id);
  std::string s = h.empty() ? "missing" : h[0];
  for (const auto& r : Rows("SELECT CONTRACTLINEID, LINESTATUS FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + id +
                            " ORDER BY CONTRACTLINEID")) {
    std::string x = r;
    x[x.find('|')] = ':';
    s += " " + x;
  }
  return s;
}

// Reads only routing rows of document type 2 for this header, ordered by SEQUENCENO. A header
// without routings gives an empty string.
std::string HeaderTest::Routing(int32_t header) const {
  std::string s;
  for (const auto& r : Rows("SELECT USERID, STATUS FROM HALVEXWFROUTING WHERE DOCUMENTTYPE = 2 AND DOCUMENTID = " +
                            std::to_string(header) + " ORDER BY SEQUENCENO")) {
    std::string x = r;
    x[x.find('|')] = ':';
    s += (s.empty() ? "" : " ") + x;
  }
  return s;
}

}  // namespace contractmts_test
