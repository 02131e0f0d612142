#pragma once
// The installation of a bookings, import or export test: the contract line fixture with the stand-ins of the
// ERP side (plants, partners, users, contacts, the exchange), the buyer's subscriptions to the threshold
// alerts, and a contract exported to a plant, seeded by SQL.
#include <string>
#include <vector>

#include "LineFixture.h"
#include "ZeqoContractMTS/Contract.h"

namespace contractmts_test {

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
