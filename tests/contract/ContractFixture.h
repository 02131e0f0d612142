#pragma once
// The installation of a contract test on one engine (the shared installation fixture, with the stand-ins'
// currency tables), and helpers that seed contracts with SQL text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZeqoContract/Contract.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "support/Errors.h"
#include "support/Installation.h"

namespace contract_test {

// Column -> SQL literal, for the seeding helpers; a column given here replaces the helper's default.
using Columns = std::vector<std::pair<std::string, std::string>>;

std::string Q(const std::string& text);  // a quoted text literal
std::string D(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);  // a date literal
com::Date Day(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The defaults with the given columns in place of (or after) them.
Columns Merge(Columns defaults, const Columns& given);

// A one-dimensional, 0-based array of the values.
com::Variant Arr(std::initializer_list<com::Variant> items);

using zeqo::test::Caught;

class ContractTest : public zeqo::test::InstallationTest {
 protected:
  void SetUp() override;

  std::shared_ptr<ZeqoContract::IContract> NewContract() const;

  // A header (defaults: active, partner 42, buyer "buyer1", category 7, EUR) and a line (defaults: active,
  // unit "PCS", quantity 100, price 10, no discount, 2026-01-01 to 2026-12-31, no product or commodity).
  void Header(int32_t id, const Columns& columns = {}) const;
  void Line(int32_t header, int32_t line, const Columns& columns = {}) const;
  void PriceTier(int32_t header, int32_t line, double quantity, const std::string& price) const;
  void DiscountTier(int32_t header, int32_t line, double quantity, const std::string& percent,
                    const std::string& amount) const;
  void Insert(const std::string& table, const Columns& columns) const;
  void AddUser(const std::string& userId, const std::string& employeeNumber) const;
};

}  // namespace contract_test
