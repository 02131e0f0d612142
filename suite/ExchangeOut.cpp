// "HalvexExchange.Out": the ERP exchange, kept in the common database (see Suite/ErpSetup.h). A published
// contract is stored as a received document and answered as an ERP would: one document number for the
// document and a line number for each line, but for the lines whose part number the plant's link refuses.
#include "Suite/ExchangeOut.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CommonDatabase.h"
#include "ReadRows.h"
#include "SqlText.h"
#include "SuiteClasses.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

const char* const kWhat = "The ERP exchange";

// Every request error of this class raises InvalidCall with this class's source. Because it is
// [[noreturn]], callers can end a code path with it.
[[noreturn]] void BadRequest(const std::string& text) { com::Raise(com::err::InvalidCall, kExchangeOutSource, text); }

// Wraps the text in double quotes and puts a backslash before each quote or backslash. For
// example, a"b becomes "a\"b".
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The request as readable text: dictionaries as {key: value}, arrays row by row as nested lists.
std::string Render(const Variant& v) {
  // Empty and missing values render as empty, and NULL renders as null.
  if (v.IsEmpty() || v.IsMissing()) return "empty";
  if (v.IsNull()) return "null";
  if (v.IsArray()) {
    const com::SafeArray& a = v.Arr();
    std::string out = "[";
    // Only one- and two-dimensional arrays have their elements rendered. Any other array renders
    // as [].
    if (a.Dims() == 1) {
      for (int32_t i = a.LBound(); i <= a.UBound(); ++i) out += (i > a.LBound() ? ", " : "") + Render(a.At(i));
    } else if (a.Dims() == 2) {
      // A 2×2 table renders row by row, for example as [[1, "x"], [2, "y"]].
      for (int32_t i = a.LBound(1); i <= a.UBound(1); ++i) {
        out += i > a.LBound(1) ? ", [" : "[";
        for (int32_t j = a.LBound(2); j <= a.UBound(2); ++j) out += (j > a.LBound(2) ? ", " : "") + Render(a.At(i, j));
        out += "]";
      }
    }
    return out + "]";
  }
  if (v.IsObject()) {
    // An object that is not a dictionary renders as the word object.
    auto d = v.Obj() ? std::dynamic_pointer_cast<com::Dictionary>(v.Obj()) : nullptr;
    if (!d) return "object";
    std::string out = "{";
    for (const auto& e : d->Entries())
      out += (out.size() > 1 ? ", " : "") + Quoted(e.key.ToString()) + ": " + Render(e.item);
    return out + "}";
  }
  if (v.IsString()) return Quoted(v.Str());
  // Other scalars, such as numbers and dates, are rendered with ToString.
  return v.ToString();
}

// The returned reference points at the dictionary held by the request Variant. It stays valid only
// while that Variant still holds it.
com::Dictionary& RequestOf(Variant& request) {
  auto d = request.IsObject() && request.Obj() ? std::dynamic_pointer_cast<com::Dictionary>(request.Obj()) : nullptr;
  if (!d) BadRequest("The request of ProcessRequest must be a dictionary");
  return *d;
}

// A missing key raises. The returned reference points into the dictionary.
const Variant& Item(const com::Dictionary& request, const char* key) {
  const Variant* v = request.Find(Variant(key));
  if (!v) BadRequest(std::string("The request names no \"") + key + "\"");
  return *v;
}

class ExchangeOut final : public IExchangeOut {
 public:
  ZEQO_HALVEXEXCHANGE_OUT_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kExchangeOutSource; }
  ZEQO_DISPATCH_TABLE(ExchangeOut, ZEQO_HALVEXEXCHANGE_OUT_MEMBERS)

 private:
  static com::DictionaryPtr Publish(const com::Dictionary& request, const Variant& whole);
  static com::DictionaryPtr Fetch(const com::Dictionary& request);
};

// Only document type 12 is handled. Action 2 publishes and action 1 fetches. The fourth argument
// is ignored.
com::DictionaryPtr ExchangeOut::ProcessRequest(int32_t i_lAction, int32_t i_lDocType, Variant& io_oRequest,
                                               const Variant&) {
  ZEQO_CALL_SCOPE;
  if (i_lDocType != 12) BadRequest("The exchange knows the document type 12 (contract) only");
  com::Dictionary& request = RequestOf(io_oRequest);
  if (i_lAction == 2) return Publish(request, io_oRequest);
  if (i_lAction == 1) return Fetch(request);
  // BadRequest never returns, so no value is needed after it.
  BadRequest("The exchange knows the actions 1 (fetch) and 2 (publish) only");
}

com::DictionaryPtr ExchangeOut::Publish(const com::Dictionary& request, const Variant& whole) {
  const int32_t link = Item(request, "KNXID").ToLong();
  const Variant& lines = Item(request, "LINEFIELD");
  if (!lines.IsArray() || lines.Arr().Dims() != 2) BadRequest("The \"LINEFIELD\" of the request must be a table");
  const com::SafeArray& table = lines.Arr();

  // The refused part numbers of the plant's link are read before the document row is inserted.
  std::set<std::string> refused;
  for (const auto& row : ReadRows(kExchangeOutSource, kWhat,
                                  "SELECT PARTNO FROM HALVEXERPREFUSAL WHERE KNXID = " + std::to_string(link)))
    refused.insert(row.at(0).ToString());

  auto cn = ado::Connection::New();
  cn->Open(Variant(CommonDatabase(kExchangeOutSource, kWhat)));
  auto rs = ado::Recordset::New();
  // WHERE 0=1 opens an empty but updatable recordset, used only to add one row through AddNew and
  // Update.
  rs->Open(Variant("SELECT DOCUMENTID, KNXID, DOCTYPE, RECEIVEDON, REQUEST FROM HALVEXERPDOCUMENT WHERE 0=1"),
           Variant(cn->Self()), Variant(ado::adOpenStatic), Variant(ado::adLockOptimistic));
  rs->AddNew();
  rs->SetCollect(Variant("KNXID"), Variant(link));
  rs->SetCollect(Variant("DOCTYPE"), Variant(int32_t(12)));
  rs->SetCollect(Variant("RECEIVEDON"), Variant(com::Date::Now()));
  // The whole request is stored as readable text through Render.
  rs->SetCollect(Variant("REQUEST"), Variant(Render(whole)));
  rs->Update();
  // DOCUMENTID is never set here; it is read back after Update. For example, 57 gives the document
  // number "SO57".
  const std::string document = "SO" + rs->Collect(Variant("DOCUMENTID")).ToString();
  rs->Close();
  cn->Close();

  // The request table may start at any lower bound. Reply rows are zero-based, so request row
  // first+i maps to reply row i.
  const int32_t first = table.LBound(1), rows = table.Count(1);
  com::SafeArray reply = com::SafeArray::Matrix(rows, 2);
  int32_t next = 10;
  for (int32_t i = 0; i < rows; ++i) {
    // The part number is taken from the first column of each line.
    const Variant& part = table.At(first + i, table.LBound(2));
    // A NULL part number is never treated as refused.
    if (!part.IsNull() && refused.count(part.ToString())) {
      reply.At(i, 0) = Variant("");
      reply.At(i, 1) = Variant(int32_t(0));
    } else {
      reply.At(i, 0) = Variant(document);
      // Accepted lines are numbered 10, 20, 30 and so on. For example, parts A, B (refused), C
      // give (SO57, 10), ("", 0), (SO57, 20).
      reply.At(i, 1) = Variant(next);
      next += 10;
    }
  }
  auto answer = com::Dictionary::New();
  answer->Add(Variant("ERP"), Variant(std::move(reply)));
  return answer;
}

com::DictionaryPtr ExchangeOut::Fetch(const com::Dictionary& request) {
  const int32_t link = Item(request, "KNXID").ToLong();
  const std::string document = Item(request, "CONTRACT").ToString();
  const Variant& numbers = Item(request, "CONTRACTPONO");
  if (!numbers.IsArray() || numbers.Arr().Dims() != 1)
    BadRequest("The \"CONTRACTPONO\" of the request must be a one-dimensional array");
  const com::SafeArray& po = numbers.Arr();
  // The reply has one row per requested line number, in request order, whether or not the line is
  // known.
  const int32_t n = po.Count();
  // The document's figures in one read, however many lines the request names.
  std::map<std::string, std::vector<Variant>> figures;
  for (auto& row : ReadRows(kExchangeOutSource, kWhat,
                            "SELECT LINENUMBER, CALLEDAMOUNT, CALLEDQUANTITY, INVOICEDAMOUNT, INVOICEDQUANTITY "
                            "FROM HALVEXERPACTIVITY WHERE KNXID = " + std::to_string(link) +
                                " AND DOCUMENTNO = " + SqlText(document)))
    figures.emplace(row.at(0).ToString(), std::move(row));
  // Each reply row holds, in order: the document, the line number, then the called amount, called
  // quantity, invoiced amount and invoiced quantity.
  com::SafeArray reply = com::SafeArray::Matrix(n, 6);
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    const std::string lineNo = po.At(po.LBound() + i).ToString();
    // Neither engine stores a NUL: such a line number is a bad request, as it has always been.
    if (lineNo.find('\0') != std::string::npos) com::Raise(com::err::InvalidCall);
    const auto found = figures.find(lineNo);
    reply.At(i, 0) = Variant(document);
    reply.At(i, 1) = Variant(lineNo);
    // Index 1+c skips LINENUMBER in the stored row. An unknown line or a NULL figure reports 0.0.
    for (int c = 0; c < 4; ++c)
      reply.At(i, 2 + c) =
          found == figures.end() || found->second[1 + c].IsNull() ? Variant(0.0) : found->second[1 + c];
    any = any || found != figures.end();
  }
  auto answer = com::Dictionary::New();
  // "ERP" is added only if at least one requested line was found. Otherwise, including when no
  // lines are requested, the dictionary comes back empty.
  if (any) answer->Add(Variant("ERP"), Variant(std::move(reply)));
  return answer;
}

com::ObjectPtr NewExchangeOut() { return std::make_shared<ExchangeOut>(); }

const ClassRegistration kRegistration{
    {"HalvexExchange.Out", "ExchangeOut", mts::TxAttribute::None, &NewExchangeOut}};

}  // namespace

}  // namespace suite
