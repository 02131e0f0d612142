#pragma once
// The installation of a contract header test on one engine: the line test's installation with the
// workflow's and the categories' tables (category 7 routes to the group "CTR"), and helpers that read
// statuses and routings back.
#include <string>
#include <vector>

#include "LineFixture.h"
#include "ZeqoContractMTS/Contract.h"

namespace contractmts_test {

// "id=number" entries of an ErrorDocuments (numbers as their low 16 bits, keys with their type).
std::vector<std::string> Entries(const com::Variant& dic);
// The identifiers of a DocumentIdList, joined by ","; "Empty" for an empty value.
std::string Ids(const com::Variant& v);

class HeaderTest : public LineTest {
 protected:
  void SetUp() override;

  std::shared_ptr<ZeqoContractMTS::IContract> NewHeader() const;
  void Approvers(const std::string& group, const std::vector<std::string>& users) const;
  // "status" of the header, then "line:status" of each line in line order.
  std::string Statuses(int32_t header) const;
  // "user:status" of each routing step of the contract, in order.
  std::string Routing(int32_t header) const;
};

}  // namespace contractmts_test
