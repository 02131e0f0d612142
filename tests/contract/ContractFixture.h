#pragma once
// An installation for one test on one engine: the product schema in a fresh database, a configuration whose
// "Maldra" and "Tircom" connections point at it, the directory's site file, a private registry with the
// framework, utility, contract and stand-in libraries, and helpers that seed contracts with SQL text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZeqoContract/Contract.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "support/TestDatabase.h"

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

// The error a call raises; a call that raises nothing fails the test.
com::Error Caught(const std::function<void()>& f);

class ContractTest : public zeqo::test::DatabaseTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Runs f on a thread of its own. The libraries read the connection settings once per thread, so a thread
  // per test keeps every test on its own database also when one process runs several tests.
  void OnFreshThread(const std::function<void()>& f);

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

  const std::string& Dir() const { return dir_; }
  // The entries of the framework log written so far.
  std::vector<std::string> LogLines() const;

 private:
  static std::string suiteDir_;
  std::string dir_;
};

}  // namespace contract_test
