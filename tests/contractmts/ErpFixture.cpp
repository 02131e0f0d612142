/*
 * Provides a scripted ERP exchange and the ERP setup for the contract tests. ScriptedExchange
 * registers a factory under HalvexExchange.Out. The Exchange objects it makes record every
 * ProcessRequest call in the file-level g_calls and answer with whatever g_reply returns for the
 * request. A test therefore builds a ScriptedExchange before running the export and reads Calls()
 * afterwards. ErpTest::SetUp extends the line fixture with the ERP and user schemas, a buyer, two
 * plants and the buyer's alert subscriptions, and the remaining helpers insert export rows or read
 * alerts and totals back as text.
 */
#include "ErpFixture.h"

#include "Suite/ErpSetup.h"
#include "Suite/UserSetup.h"
#include "com/Dispatch.h"
#include "com/Registry.h"

namespace contractmts_test {

namespace {

// Both globals are shared by every Exchange object and by ScriptedExchange, so only one scripted
// exchange can be in use at a time. Both keep their contents after the ScriptedExchange is
// destroyed.
std::function<com::Variant(const com::Dictionary&)> g_reply;
std::vector<ScriptedExchange::Call> g_calls;

class Exchange final : public com::Object {
 public:
  // The request's entries are copied into a new dictionary before being recorded, so entries the
  // caller adds or removes after the call do not show in Calls. The reply function sees that same
  // copy. The answer is always a dictionary, and it has no "ERP" entry when the reply is Empty.
  com::DictionaryPtr ProcessRequest(int32_t action, int32_t docType, com::Variant& request,
                                    const com::Variant& errors) {
    auto copy = com::Dictionary::New();
    for (const auto& e : com::Deref(request.As<com::Dictionary>()).Entries()) copy->Add(e.key, e.item);
    g_calls.push_back({action, docType, copy, errors});
    auto answer = com::Dictionary::New();
    const com::Variant reply = g_reply(*copy);
    if (!reply.IsEmpty()) answer->Add(com::Variant("ERP"), reply);
    return answer;
  }
  // Must match the name the factory is registered under in ScriptedExchange's constructor.
  const char* ClassName() const override { return "HalvexExchange.Out"; }
  const com::DispatchTable* Dispatch() const override {
    // The static table is built on the first call and shared by every Exchange object.
    static const com::DispatchTable t =
        com::DispatchBuilder<Exchange>().Method("ProcessRequest", &Exchange::ProcessRequest).Build();
    return &t;
  }
};

}  // namespace

// Replacing the reply and clearing the calls here gives each ScriptedExchange an empty record. A
// second one made while the first still lives takes over both globals from it.
ScriptedExchange::ScriptedExchange(std::function<com::Variant(const com::Dictionary&)> reply) {
  g_reply = std::move(reply);
  g_calls.clear();
  com::RegisterFactory("HalvexExchange.Out", [] { return std::make_shared<Exchange>(); });
}

// After this, objects created under HalvexExchange.Out no longer come from this file's factory.
ScriptedExchange::~ScriptedExchange() { com::UnregisterFactory("HalvexExchange.Out"); }

// The reference points at the file's shared vector, not at anything owned by this object.
const std::vector<ScriptedExchange::Call>& ScriptedExchange::Calls() const { return g_calls; }

// Returns early after a skipped or failed base setup, so no ERP schema is created in that case.
void ErpTest::SetUp() {
  LineTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  suite::CreateErpSchema(ConnectionString());
  suite::CreateUserSchema(ConnectionString());
  suite::SetUser(ConnectionString(), "buyer1", "B-001", 1033);
  suite::SetPlant(ConnectionString(), "P1", 701, "Plant one");
  suite::SetPlant(ConnectionString(), "P2", 702, "Plant two");
  // buyer1 is subscribed to alert types 12 and 13 on the web only, with mail switched off.
  for (const char* type : {"12", "13"})
    Insert("ALERTSSUBSCRIPTION", {{"USERID", Q("buyer1")}, {"ALERTTYPE", type}, {"WEBALERT", "1"}, {"MAILALERT", "0"}});
}

// Throws when the created object does not cast to IContract, which includes a null object, so
// callers never receive a null pointer.
std::shared_ptr<ZeqoContractMTS::IContract> ErpTest::NewHeaderClass() const {
  auto c = std::dynamic_pointer_cast<ZeqoContractMTS::IContract>(com::CreateObject("ZeqoContractMTS.Contract"));
  if (!c) throw std::runtime_error("ZeqoContractMTS.Contract does not offer its interface");
  return c;
}

// The columns argument is merged into these defaults by contract_test::Merge. The row always has
// RESULTTYPE 1, order series OS and a fixed timestamp.
void ErpTest::ExportRow(int32_t header, int32_t line, const std::string& plant, const std::string& docNo,
                        const std::string& lineNo, const Columns& columns) const {
  Insert("CONTRACTRESULT", contract_test::Merge({{"CONTRACTHEADERID", std::to_string(header)},
                                                 {"CONTRACTLINEID", std::to_string(line)},
                                                 {"PLANTCODE", Q(plant)},
                                                 {"RESULTTYPE", "1"},
                                                 {"ORDERSERIES", Q("OS")},
                                                 {"TIMESTAMP", D(2026, 2, 1)},
                                                 {"RESULTDOCNO", Q(docNo)},
                                                 {"RESULTLINENO", Q(lineNo)}},
                                                columns));
}

std::vector<std::string> ErpTest::Alerts() const {
  return Rows("SELECT ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, EXPIRATIONDATE, RECEIVERID, SENDERID FROM ALERT "
              "ORDER BY ALERTERID");
}

// .at(0) throws std::out_of_range when no line matches the header and line given.
std::string ErpTest::LineTotals(int32_t header, int32_t line) const {
  return Rows("SELECT CALLEDQUANTITY, CALLEDAMOUNT, INVOICEDQUANTITY, INVOICEDAMOUNT FROM CONTRACTLINE WHERE "
              "CONTRACTHEADERID = " + std::to_string(header) + " AND CONTRACTLINEID = " + std::to_string(line))
      .at(0);
}

std::string ErpTest::HeaderTotals(int32_t header) const {
  return Rows("SELECT CALLEDAMOUNT, INVOICEDAMOUNT FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " +
              std::to_string(header))
      .at(0);
}

}  // namespace contractmts_test
