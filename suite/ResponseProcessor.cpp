// "HalvexResponse.ResponseProcessor": records the cost-reduction entries it is handed, per period and origin
// document, in the common database (see Suite/ResponseProcessorSetup.h).
#include "Suite/ResponseProcessor.h"

#include <memory>
#include <vector>

#include "CommonDatabase.h"
#include "SqlText.h"
#include "SuiteClasses.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dictionary.h"
#include "com/Dispatch.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

[[noreturn]] void BadArgument(const std::string& text) {
  com::Raise(com::err::InvalidCall, kResponseProcessorSource, text);
}

class ResponseProcessor final : public IResponseProcessor {
 public:
  ZEQO_HALVEXRESPONSE_RESPONSEPROCESSOR_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kResponseProcessorSource; }
  ZEQO_DISPATCH_TABLE(ResponseProcessor, ZEQO_HALVEXRESPONSE_RESPONSEPROCESSOR_MEMBERS)
};

// Holds one checked dictionary entry. The origin document number comes from the key; the category,
// currency and records come from the three array elements.
struct Entry {
  int32_t doc, category;
  std::string currency, records;
};

// The period must be positive. All entries are checked and copied before the database is opened,
// so a bad entry writes nothing. For each entry, the next SEQNO of its period and document is
// found and a row is inserted.
void ResponseProcessor::UpdateCRTForApprovedContracts(int32_t& io_lPeriodId, Variant& io_oDicEntries) {
  ZEQO_CALL_SCOPE;
  if (io_lPeriodId <= 0) BadArgument("The cost reduction needs a period");
  auto entries = io_oDicEntries.IsObject() ? io_oDicEntries.As<com::Dictionary>() : nullptr;
  if (!entries) BadArgument("The cost-reduction entries must be a dictionary");
  // Every entry is checked before the first row is written.
  std::vector<Entry> rows;
  for (const auto& e : entries->Entries()) {
    // The key must be numeric, and the item must be a one-dimensional array of exactly three
    // elements.
    if (!e.key.IsNumeric() || !e.item.IsArray() || e.item.Arr().Dims() != 1 || e.item.Arr().Count() != 3)
      BadArgument("A cost-reduction entry is an origin document number with (category, currency, records)");
    const com::SafeArray& a = e.item.Arr();
    // Elements are read relative to LBound. With bounds 1..3, At(1) is the category, At(2) the
    // currency and At(3) the records.
    const int32_t lb = a.LBound();
    rows.push_back({e.key.ToLong(), a.At(lb).ToLong(), a.At(lb + 1).ToString(), a.At(lb + 2).ToString()});
  }
  auto cn = ado::Connection::New();
  cn->Open(Variant(CommonDatabase(kResponseProcessorSource, "The cost-reduction records")));
  const std::string period = std::to_string(io_lPeriodId);
  // A single timestamp, taken once, is shared by every row this call inserts.
  const std::string now = ado::FormatDateLiteral(com::Date::Now());
  for (const Entry& r : rows) {
    const std::string doc = std::to_string(r.doc);
    auto rs = ado::Recordset::New();
    rs->Open(Variant("SELECT MAX(SEQNO) FROM HALVEXCOSTREDUCTION WHERE PERIODID = " + period +
                     " AND ORIGINDOCNO = " + doc),
             Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
    // MAX over no matching rows yields Null, and a missing row is treated the same way.
    const Variant last = rs->EOF_() ? Variant::Null() : rs->FieldValue(0);
    rs->Close();
    // For example, existing SEQNOs 1 and 2 give 3, and no earlier rows give 1.
    const int32_t seq = last.IsNull() ? 1 : last.ToLong() + 1;
    // Numbers are written unquoted, and the currency and records text go through SqlText.
    cn->Execute("INSERT INTO HALVEXCOSTREDUCTION (PERIODID, ORIGINDOCNO, SEQNO, CATEGORYID, CURRENCYCODE, "
                "LINERECORDS, RECEIVEDON) VALUES (" +
                period + ", " + doc + ", " + std::to_string(seq) + ", " + std::to_string(r.category) + ", " +
                SqlText(r.currency) + ", " + SqlText(r.records) + ", " + now + ")");
  }
  cn->Close();
}

com::ObjectPtr NewResponseProcessor() { return std::make_shared<ResponseProcessor>(); }

const char* const kMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_HALVEXRESPONSE_RESPONSEPROCESSOR_MEMBERS)};
const ClassRegistration kRegistration{{"HalvexResponse.ResponseProcessor", "ResponseProcessor",
                                       mts::TxAttribute::None, &NewResponseProcessor, kMembers}};

}  // namespace

}  // namespace suite
