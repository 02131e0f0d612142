// Contracts from quotations in "ZeqoContractMTS.Contract", and the cost reduction of approved headers.
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ContractClass.h"
#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Values.h"
#include "ZeqoContractMTS/ContractLine.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ZeqoUtility/String.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kContract = 6;  // EDocumentType Contract

// The CONTRACTHEADER column of each "HEADERDETAILS" field of row 0.
constexpr const char* kHeaderColumns[] = {
    "ORIGINDOCNUM",     "BUSINESSPARTNERID", "BUYERID",          "CATEGORYID",         "SUPPLIERID",
    "DELBEGINDT",       "DELENDDT",          "SHIPTOADDR",       "SHIPFMADDR",         "CURRENCYCODE",
    "PAYMENTTERMCODE",  "PAYMENTMETHODCODE", "DELIVERYTERMCODE", "DELIVERYMETHODCODE", "PACKAGINGTERMCODE",
    "WARRANTYTERMCODE", "PENALTYTERMCODE",   "REMARKS",          "DELIVERYSCHEDULE"};
constexpr int kCategoryField = 3;

std::shared_ptr<ZeqoGeneralMTS::IAttachment> NewAttachment() {
  return Lib::GetComponentAs<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment");
}

// What a failed call added to a contract's local storage folder: attachment files are copied at once, outside
// the transaction, so the failure path removes them. Only folders that no one else can be writing to are
// watched: the whole folder of a header created by the call, or the folders of the lines that the call numbers
// above an existing header's highest line.
class StoredFiles {
 public:
  // aboveLine < 0: the header is new; otherwise only line folders numbered above it are watched.
  void Watch(int32_t header, int32_t aboveLine) {
    if (!folder_.empty()) return;
    // ".../Contract/<header>/0/0/": two levels below the header's folder.
    fs::path p(NewAttachment()->GetAttachmentDir(kContract, header, 0, true, Variant(int32_t(0))));
    if (!p.has_filename()) p = p.parent_path();
    folder_ = p.parent_path().parent_path();
    above_ = aboveLine;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      before_.insert(it->path().string());
  }
  // Removes every watched file and folder that was not there; never fails.
  void Undo() const noexcept {
    if (folder_.empty()) return;
    std::error_code ec;
    std::vector<fs::path> added;
    for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (above_ >= 0 && it.depth() == 0 && !NumberedAbove(it->path().filename().string())) {
        it.disable_recursion_pending();
        continue;
      }
      if (!before_.count(it->path().string())) {
        added.push_back(it->path());
        it.disable_recursion_pending();
      }
    }
    for (const auto& p : added) fs::remove_all(p, ec);
    if (above_ < 0 && fs::is_empty(folder_, ec) && !ec) fs::remove(folder_, ec);
  }

 private:
  bool NumberedAbove(const std::string& name) const {
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stol(name) > above_;
  }
  fs::path folder_;
  int32_t above_ = -1;
  std::set<std::string> before_;
};

// A whole number that fits a long, from a number or a numeric text; nothing otherwise.
std::optional<int32_t> WholeNumber(const Variant& v) {
  if (v.IsNull() || v.IsEmpty() || !(v.IsNumeric() || v.LooksNumeric())) return std::nullopt;
  const double d = v.ToDouble();
  if (!(d > -2147483648.5 && d < 2147483647.5)) return std::nullopt;
  return v.ToLong();
}

// Logs that a line is left out of the cost reduction, without failing the caller.
void LogLeftOut(const std::string& why, const Variant& header, const Variant& line) {
  const std::string where = "CONTRACTHEADERID = " + header.ToString() + ", CONTRACTLINEID = " + line.ToString();
  try {
    com::Raise(com::err::TypeMismatch, "", "The line is left out of the cost reduction: " + why);
  } catch (...) {
    Lib::LogPendingError("ZeqoContractMTS.Contract.UpdateCostReductionForContracts", Variant(where));
  }
}

}  // namespace

com::DictionaryPtr Contract::CreateContractFromQuotation(int32_t i_nOrigin, const com::DictionaryPtr& i_oDicInputVal,
                                                         Variant& o_oDicErrorVal) {
  ZEQO_CALL_SCOPE;
  com::DictionaryPtr oResult;
  StoredFiles files;
  Lib::Query::Run("ZeqoContractMTS.Contract.CreateContractFromQuotation", Lib::Vote::Commit, [&](Lib::Query& q) {
    q.OnFailure([&files] { files.Undo(); });
    const com::Dictionary& input = com::Deref(i_oDicInputVal);
    q.OpenConnection();
    int32_t lHeaderId = 0;
    bool bCreated = false;
    if (const Variant* vContract = input.Find(Variant("CONTRACTID"))) {
      lHeaderId = vContract->ToLong();
    } else if (const Variant* vDetails = input.Find(Variant("HEADERDETAILS"))) {
      const com::SafeArray& details = vDetails->Arr();
      auto rs = q.OpenImmediate("SELECT * FROM CONTRACTHEADER WHERE 0=1");
      rs->AddNew();
      rs->SetCollect(Variant("ORIGIN"), Variant(i_nOrigin));
      rs->SetCollect(Variant("HEADERSTATUS"), Variant(int32_t(EContractHeaderStatus::UnderDraft)));
      for (int f = 0; f < int(std::size(kHeaderColumns)); ++f) {
        Variant v = details.At(f, 0);
        if (f == kCategoryField && !v.IsNull() && !v.IsEmpty()) v = Variant(v.ToString());
        rs->SetCollect(Variant(kHeaderColumns[f]), v.IsEmpty() ? Variant::Null() : v);
      }
      const Variant vToday(com::Date::Today());
      rs->SetCollect(Variant("CREATIONDATE"), vToday);
      rs->SetCollect(Variant("EFFECTIVEDATE"), vToday);
      rs->Update();
      lHeaderId = rs->Collect(Variant("CONTRACTHEADERID")).ToLong();
      bCreated = true;
      rs->Close();
      if (const Variant* vAttachments = input.Find(Variant("HEADERATTACHMENTS"))) {
        files.Watch(lHeaderId, -1);
        NewAttachment()->InsertAttachments(kContract, lHeaderId, *vAttachments);
      }
    }

    Variant vLines;
    if (lHeaderId > 0) {
      auto oLine = Lib::GetComponentAs<IContractLine>("ZeqoContractMTS.ContractLine");
      Variant vCnn(q.Connection());
      if (input.Exists(Variant("LINEATTACHMENTS")))
        files.Watch(lHeaderId, bCreated ? -1 : oLine->GetMaxLineIdInHeader(lHeaderId, vCnn));
      vLines = oLine->CreateCtrLineFromQtn(i_nOrigin, lHeaderId, i_oDicInputVal, o_oDicErrorVal, vCnn);
    }
    oResult = com::Dictionary::New();
    oResult->Add(Variant(lHeaderId), vLines);
  });
  return oResult;
}

void Contract::UpdateCostReductionForContracts(const com::DictionaryPtr& i_oDicHeaders) {
  Lib::Query::Run("ZeqoContractMTS.Contract.UpdateCostReductionForContracts", Lib::Vote::Commit, [&](Lib::Query& q) {
    int32_t lPeriod = 0;
    {
      com::ObjectPtr oPeriod = com::CreateObject("HalvexGeneralMTS.Period");
      lPeriod = com::CallMethod(oPeriod, "getPeriodIdForDate", {Variant(com::Date::Today())}).ToLong();
    }
    if (lPeriod == 0) return;

    const com::Dictionary& headers = com::Deref(i_oDicHeaders);
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add("SELECT CONTRACTHEADERID,CONTRACTLINEID,ORIGINDOCNO,ORIGINDOCLINENO");
    sql.Add(",PRICE,QUANTITY,LANDEDCOST FROM CONTRACTLINE WHERE CONTRACTHEADERID IN(");
    std::string ids;
    for (const auto& e : headers.Entries()) {
      if (!ids.empty()) ids += ",";
      ids += f.Long(e.key.ToLong());
    }
    sql.Add(ids);
    sql.Add(") AND (ORIGIN = " + f.Long(EContractOrigin::Quotation));
    sql.Add(" OR ORIGIN = " + f.Long(EContractOrigin::Bid));
    sql.Add(" ) ");
    // The entries' texts and their first-row elements must not depend on the engine's row order.
    sql.Add("ORDER BY CONTRACTHEADERID, CONTRACTLINEID");

    q.OpenConnection();
    com::ObjectPtr oRs = Lib::OpenDetached(sql.Value(), q.Connection(), Lib::Cursor::ForwardOnly);
    q.ReleaseSql();
    q.Hold(oRs);
    auto rs = Lib::AsRecordset(oRs);
    if (rs->EOF_()) return;

    auto oEntries = com::Dictionary::New();
    while (!rs->EOF_()) {
      const Variant vHeader = rs->Collect(Variant("CONTRACTHEADERID"));
      const Variant vLine = rs->Collect(Variant("CONTRACTLINEID"));
      const Variant vPrice = rs->Collect(Variant("PRICE"));
      const Variant vQuantity = rs->Collect(Variant("QUANTITY"));
      const Variant vLanded = rs->Collect(Variant("LANDEDCOST"));
      const auto lDoc = WholeNumber(rs->Collect(Variant("ORIGINDOCNO")));
      const auto lDocLine = WholeNumber(rs->Collect(Variant("ORIGINDOCLINENO")));
      // A line that cannot be priced is left out (and logged) instead of blocking the approval.
      if (vPrice.IsNull() || vQuantity.IsNull() || vLanded.IsNull()) {
        LogLeftOut("its PRICE, QUANTITY or LANDEDCOST is NULL", vHeader, vLine);
      } else if (!lDoc || !lDocLine) {
        LogLeftOut("its ORIGINDOCNO or ORIGINDOCLINENO is not a number", vHeader, vLine);
      } else {
        const std::string sRecord = std::to_string(*lDocLine) + "|" + com::FormatDouble(vQuantity.ToDouble()) + "|" +
                                    com::FormatDouble(vPrice.ToDouble()) + "|" + com::FormatDouble(vLanded.ToDouble());
        const Variant vDoc(*lDoc);
        if (const Variant* vEntry = oEntries->Find(vDoc)) {
          com::SafeArray entry = vEntry->Arr();
          entry.At(2) = Variant(entry.At(2).ToString() + "#KRV#" + sRecord);
          oEntries->Remove(vDoc);
          oEntries->Add(vDoc, Variant(std::move(entry)));
        } else {
          const Variant* vItem = headers.Find(Variant(vHeader.ToLong()));
          if (!vItem) com::Raise(com::err::Subscript);
          const com::SafeArray& item = vItem->Arr();
          const Variant& vCategory = item.At(item.LBound());
          // A header without a category counts as category 0.
          const int32_t lCategory = Lib::IsNullOrBlank(vCategory) ? 0 : vCategory.ToLong();
          oEntries->Add(vDoc, com::ArrayOf({Variant(lCategory), Variant(item.At(item.LBound() + 1).ToString()),
                                            Variant(sRecord)}));
        }
      }
      rs->MoveNext();
    }
    if (oEntries->Count() == 0) return;

    // Through the context: the processor's work belongs to the approval's transaction, and on an engine that locks
    // the whole database a processor of its own would wait for the approval that waits for it.
    com::ObjectPtr oProcessor = Lib::GetComponent("HalvexResponse.ResponseProcessor");
    com::CallMethod(oProcessor, "UpdateCRTForApprovedContracts", {Variant(lPeriod), Variant(oEntries)});
  });
}

}  // namespace ZeqoContractMTS
