/*
 * Implements the general-test helpers. Free functions build alert entries, flag pairs,
 * dictionaries and dates, and GeneralTest members create the alert and checker classes, seed ALERT
 * and ALERTSSUBSCRIPTION rows, and check raised errors. A test-only Caller class, registered as
 * requiring a transaction, gives InTransaction a context of its own: it creates the alert class
 * inside that context, runs the body, and votes commit or abort. AlertHere creates the alert class
 * in whatever context is current, so a body run by InTransaction gets an alert that is enlisted in
 * the caller's transaction.
 */
#include "GeneralFixture.h"

#include "ado/Ado.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace general_test {

namespace {

// A component that requires a transaction, as the contract classes do, and calls the alert class from it.
class Caller final : public com::Object {
 public:
  // Votes commit only after body returns or after its com::Error has been swallowed. Any other
  // exception, including a missing interface, votes abort and is rethrown, so the transaction
  // takes the work back.
  void Run(const std::function<void(ZeqoGeneral::IAlert&)>& body, bool swallow) {
    ZEQO_CALL_SCOPE;
    auto ctx = mts::GetObjectContext();
    try {
      // Created through the context rather than com::CreateObject, so the alert joins this
      // caller's transaction.
      auto alert = std::dynamic_pointer_cast<ZeqoGeneral::IAlert>(ctx->CreateInstance("ZeqoGeneral.Alert"));
      if (!alert) throw std::runtime_error("ZeqoGeneral.Alert does not offer its interface");
      try {
        body(*alert);
      } catch (const com::Error&) {
        // Only com::Error can be swallowed; other exception types go on to the outer handler and
        // abort.
        if (!swallow) throw;
      }
      ctx->SetComplete();
    } catch (...) {
      ctx->SetAbort();
      throw;
    }
  }
  const char* ClassName() const override { return "ZeqoGeneralTest.Caller"; }
};

// Registers the factory during static initialisation, before any test runs, with the Required
// attribute, so that each Caller runs inside a transaction.
const bool g_registered = [] {
  com::RegisterFactory(
      "ZeqoGeneralTest.Caller", [] { return com::ObjectPtr(std::make_shared<Caller>()); }, mts::TxAttribute::Required);
  return true;
}();

}  // namespace

// Packs the eleven values into one array in exactly this parameter order.
Variant Entry(int32_t requested, int32_t alertType, const Variant& header, const Variant& line,
              const Variant& activation, const Variant& expiration, const Variant& sender, const Variant& subject,
              const Variant& body, const Variant& partner, const Variant& revision) {
  return com::ArrayOf({Variant(requested), Variant(alertType), header, line, activation, expiration, sender, subject,
                       body, partner, revision});
}

std::string Lit(com::Date d) { return ado::FormatDateLiteral(d); }
// Adds n to today's date serial, where one unit is one day, so -1 gives yesterday.
com::Date DaysFromToday(int n) { return com::Date{com::Date::Today().value + n}; }

Variant Flags(const Variant& web, const Variant& mail) { return com::ArrayOf({web, mail}); }

com::DictionaryPtr Dict(std::initializer_list<std::pair<Variant, Variant>> entries) {
  auto d = com::Dictionary::New();
  for (const auto& [k, v] : entries) d->Add(k, v);
  return d;
}

std::shared_ptr<ZeqoGeneral::IAlert> GeneralTest::NewAlert() const {
  auto a = std::dynamic_pointer_cast<ZeqoGeneral::IAlert>(com::CreateObject("ZeqoGeneral.Alert"));
  // Throws a std::runtime_error instead of returning null when the created object lacks IAlert.
  if (!a) throw std::runtime_error("ZeqoGeneral.Alert does not offer its interface");
  return a;
}

std::shared_ptr<ZeqoGeneral::IReferentialIntegrity> GeneralTest::NewChecker() const {
  auto c = std::dynamic_pointer_cast<ZeqoGeneral::IReferentialIntegrity>(com::CreateObject("ZeqoGeneral.RIChecker"));
  if (!c) throw std::runtime_error("ZeqoGeneral.RIChecker does not offer IReferentialIntegrity");
  return c;
}

// Values are SQL text, so strings are quoted with Q and dates built with D. Caller columns must be
// written the same way, for example Q("r1").
void GeneralTest::AddAlert(int32_t id, const Columns& columns) const {
  Insert("ALERT", contract_test::Merge({{"ALERTERID", std::to_string(id)},
                                        {"NOTIFICATIONTYPE", "1"},
                                        {"ALERTTYPE", "10"},
                                        {"DOCUMENTHEADERID", Q("100")},
                                        {"GENERATIONDATE", D(2026, 1, 1)},
                                        {"ACTIVATIONDATE", D(2020, 1, 1)},
                                        {"STATUS", "2"},
                                        {"EXPIRED", "0"},
                                        {"RECEIVERID", Q("u1")},
                                        {"SENDERID", Q("")},
                                        {"MAILSENT", "0"}},
                                       columns));
}

// The flags are written as the numbers given, with no check that they are 0 or 1.
void GeneralTest::Subscribe(const std::string& user, int32_t alertType, int web, int mail) const {
  Insert("ALERTSSUBSCRIPTION", {{"USERID", Q(user)},
                                {"ALERTTYPE", std::to_string(alertType)},
                                {"WEBALERT", std::to_string(web)},
                                {"MAILALERT", std::to_string(mail)}});
}

void GeneralTest::InTransaction(const std::function<void(ZeqoGeneral::IAlert&)>& body, bool swallow) const {
  // Goes through the registry so that the registered Required attribute applies; the cast to
  // Caller succeeds because that factory makes Caller objects.
  auto caller = std::dynamic_pointer_cast<Caller>(com::CreateObject("ZeqoGeneralTest.Caller"));
  caller->Run(body, swallow);
}

std::shared_ptr<ZeqoGeneral::IAlert> GeneralTest::AlertHere() {
  auto ctx = mts::GetObjectContext();
  // Outside any context it falls back to plain creation, so it also works in a test body that runs
  // without a transaction.
  com::ObjectPtr o = ctx ? ctx->CreateInstance("ZeqoGeneral.Alert") : com::CreateObject("ZeqoGeneral.Alert");
  auto a = std::dynamic_pointer_cast<ZeqoGeneral::IAlert>(o);
  if (!a) throw std::runtime_error("ZeqoGeneral.Alert does not offer its interface");
  return a;
}

void GeneralTest::ExpectError(const com::Error& e, int32_t number, const std::string& method, const std::string& text) {
  EXPECT_EQ(e.Number(), number) << e.Description();
  // The CRLF after the method name stops a method whose name is only a prefix of another from
  // matching.
  EXPECT_NE(e.Description().find(" METHOD: " + method + "\r\n"), std::string::npos) << e.Description();
  EXPECT_NE(e.Description().find(text), std::string::npos) << e.Description();
}

}  // namespace general_test
