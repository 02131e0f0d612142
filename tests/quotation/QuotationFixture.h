#pragma once
// The installation of a quotation test on one engine: the line fixture, the stand-ins' tables in the common
// database (a file of its own on SQLite, so that the response processor's own writes never wait for the
// caller's transaction), and builders of the quotation input.
#include <map>
#include <string>
#include <vector>

#include "LineFixture.h"
#include "ZeqoContractMTS/Contract.h"
#include "com/SafeArray.h"

namespace quotation_test {

using com::Variant;
using contractmts_test::Arr;
using contractmts_test::D;
using contractmts_test::Day;
using contractmts_test::Product;
using contractmts_test::Q;
using zeqo::test::Caught;
using zeqo::test::ErrorOf;
using zeqo::test::Text;

// One "LINEDETAILS" row: field -> value over the defaults of a complete line.
using Fields = std::map<int, Variant>;

class QuotationTest : public contractmts_test::LineTest {
 protected:
  void SetUp() override;

  // The common database of the stand-ins.
  const std::string& Common() const { return common_; }
  std::shared_ptr<ZeqoContractMTS::IContract> NewHeaderClass() const;

  // A complete quotation line numbered lineNo, with the given fields in place of the defaults.
  static Fields LineOf(int32_t lineNo, const Fields& given = {});
  // "LINEDETAILS" of the rows (field, row).
  static Variant Lines(const std::vector<Fields>& rows);
  // "HEADERDETAILS" with the given fields over the defaults.
  static Variant HeaderDetails(const Fields& given = {});
  // A (field, row) array of the rows; each row holds its fields from 0 on.
  static Variant Table(const std::vector<std::vector<Variant>>& rows);
  // A quotation file in the quotation's storage tree, as an AttachmentCopyRow for the line (Null: header).
  Variant QuotationFile(const Variant& line, const std::string& storedName) const;
  // The files of the contract's storage tree, relative to it.
  std::vector<std::string> ContractFiles() const { return StoredFiles(); }

  // Runs CreateContractFromQuotation as the root of a transaction of its own.
  com::DictionaryPtr Create(const com::DictionaryPtr& input, Variant& errors, int32_t origin = 2) const;

 private:
  std::string common_;
};

}  // namespace quotation_test
