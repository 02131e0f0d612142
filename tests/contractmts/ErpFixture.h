#pragma once
// The installation of a bookings, import or export test: the contract line fixture with the stand-ins of the
// ERP side (plants, partners, users, contacts, the exchange), the buyer's subscriptions to the threshold
// alerts, and a contract exported to a plant, seeded by SQL.
#include <functional>
#include <string>
#include <vector>

#include "LineFixture.h"
#include "ZeqoContractMTS/Contract.h"

namespace contractmts_test {

// An exchange whose answers the test writes: it keeps every request it is given and answers with reply (the
// answer's "ERP" item; Empty leaves it out). Registered in place of the stand-in while it lives.
class ScriptedExchange {
 public:
  explicit ScriptedExchange(std::function<com::Variant(const com::Dictionary& request)> reply);
  ~ScriptedExchange();
  ScriptedExchange(const ScriptedExchange&) = delete;
  ScriptedExchange& operator=(const ScriptedExchange&) = delete;
  struct Call {
    int32_t action, docType;
    com::DictionaryPtr request;
    com::Variant errors;
  };
  const std::vector<Call>& Calls() const;
};

class ErpTest : public LineTest {
 protected:
  void SetUp() override;

  std::shared_ptr<ZeqoContractMTS::IContract> NewHeaderClass() const;
  // An export row (result type 1) of a line for a plant, with the ERP's document and line number.
  void ExportRow(int32_t header, int32_t line, const std::string& plant, const std::string& docNo,
                 const std::string& lineNo, const Columns& columns = {}) const;
  // The alerts raised so far: "ALERTTYPE|DOCUMENTHEADERID|DOCUMENTLINEID|EXPIRATIONDATE|RECEIVERID|SENDERID".
  std::vector<std::string> Alerts() const;
  // The line's four totals and the header's two amounts: "CQ|CA|IQ|IA" and "CA|IA".
  std::string LineTotals(int32_t header, int32_t line) const;
  std::string HeaderTotals(int32_t header) const;
};

}  // namespace contractmts_test
