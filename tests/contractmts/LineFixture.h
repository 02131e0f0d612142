#pragma once
// The installation of a contract line test on one engine: the contract seeding helpers, the referential
// checker's masters, and the product parameters of the line amount.
#include <functional>
#include <string>
#include <vector>

#include "ContractFixture.h"
#include "ZeqoContractMTS/ContractLine.h"
#include "com/Dictionary.h"

namespace contractmts_test {

using contract_test::Arr;
using contract_test::Columns;
using contract_test::D;
using contract_test::Day;
using contract_test::Q;
using zeqo::test::Caught;
using zeqo::test::ErrorOf;

// A record of the keys and values, in order.
com::DictionaryPtr Rec(std::initializer_list<std::pair<const char*, com::Variant>> items);
constexpr int32_t Product(int32_t n) { return static_cast<int32_t>(0x80040000u + static_cast<uint32_t>(n)); }

class LineTest : public contract_test::ContractTest {
 protected:
  void SetUp() override;

  // The configuration: "Fenwa" (else "Strevo") with PLANNEDACQUISITIONCOST (omitted when empty).
  void Configure(bool fenwa, const std::string& plannedCost) const;
  std::shared_ptr<ZeqoContractMTS::IContractLine> NewLine() const;
  void Schedule(int32_t header, int32_t line, const std::string& date, const std::string& quantity) const;
  // A file attached to a line, with its ATTACHMENT row; answers the row's identifier.
  int32_t Attach(int32_t header, int32_t line, const std::string& name) const;
  // The files under the storage tree, relative to it.
  std::vector<std::string> StoredFiles() const;
  std::string StorageRoot() const;
  // One quotation line (number 10, with a user-data row, a price tier and a schedule) made a line under the
  // header, on a connection of the caller's in a transaction of its own: the new line identifiers. A missing
  // header raises 2528.
  com::Variant LinesFromQuotation(int32_t header) const;
  // Runs body as the root of a transaction of its own, which votes commit when body returns.
  static void InTransaction(const std::function<void()>& body);
};

}  // namespace contractmts_test
