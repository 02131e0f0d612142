// The effective price through "ZeqoContract.Contract", created by identifier and called by member name as a
// page calls it, against the same selection sent raw to the engine (sqlite3, libpq), as text and prepared once,
// on generated databases of 1k, 100k and 1M contract lines (a tenth of them with price tiers), loaded raw in one
// transaction.
//
// Without --engine the program runs once per engine and number of lines (Harness.h).
//   contract_bench [--engine=sqlite|pg] [--lines=N] [benchmark flags]
// The effective price takes up to 200 purchases in turn, each finding a line of its own. The price of many
// products runs on the 100k database only, unless ZEQO_BENCH_ALL is set; ZEQO_BENCH_PRODUCTS ("10,100,1000")
// chooses its request sizes (default 10, 100, 1000, 5000, 20000). Each "...Paired" benchmark runs the component
// call and its raw statements in turn and reports the medians and their ratio: the ratio to read on a machine
// whose round trip drifts between runs; "EffectivePricePaired" adds the statements prepared once
// ("ratio_prepared"). "PriceForProductsPairedTiers" adds to the rows by key the tier statements of the chosen
// lines with tiers, which the call sends through the contract line class.
// "EffectivePriceStatistics" runs last, after ANALYZE (on SQLite also PRAGMA optimize), as an administrator
// might leave the database: the same call and statements with the statistics present.
// ZEQO_BENCH_KEEP leaves the PostgreSQL schema in place at the end (its name is zcontract_bench_<pid>), for
// looking at the plans of the generated data.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Harness.h"
#include "ado/Diagnostics.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace {

using bench::Die;
using bench::RawExec;
using bench::RawQuery;
using com::Variant;

const com::Date kDay = com::Date::FromParts(2026, 6, 1);
// The day as each engine stores it: a Julian day number on SQLite, a timestamp on PostgreSQL.
std::string DayLiteral() { return bench::Pg() ? "TIMESTAMP '2026-06-01 00:00:00'" : "2461192.5"; }

// The generated data. Line i (0-based) belongs to header i / 10 + 1, whose partner is (header - 1) % 1000 + 1;
// it names product i % P + 1 (P = lines / 10), except every fourth line, which names only its commodity
// "C" + (i / 4) % (lines / 40); every ninth line is inactive, every third is for office "O1", every sixth has
// no expiry, and every tenth (i % 10 = 1) takes its price from three tiers.
int64_t Products() { return std::max<int64_t>(bench::Size() / 10, 10); }
int64_t Commodities() { return std::max<int64_t>(bench::Size() / 40, 1); }
bool Active(int64_t i) { return i % 9 != 0; }
bool NamesProduct(int64_t i) { return i % 4 != 3; }
bool HasTiers(int64_t i) { return i % 10 == 1; }
int64_t PartnerOfLine(int64_t i) { return (i / 10) % 1000 + 1; }

void Generate() {
  const int64_t n = bench::Size(), headers = (n + 9) / 10, p = Products(), c = Commodities();
  const std::string eff = bench::Pg() ? "TIMESTAMP '2026-01-01 00:00:00'" : "2461041.5";
  const std::string exp = bench::Pg() ? "TIMESTAMP '2026-12-31 00:00:00'" : "2461405.5";
  const auto numbers = bench::Numbers;
  RawExec("BEGIN");
  RawExec(
      "INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID, CATEGORYID, "
      "CURRENCYCODE, PAYMENTTERMCODE) SELECT i + 1, 'Contract', 25, i % 1000 + 1, 'buyer', 7, 'EUR', 'P30'" +
      numbers(headers));
  RawExec(
      "INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRODID, COMMCODE, "
      "ADMINOFFICE, PRICE, DISCPERC, DISCAMOUNT, INCLPRICEBKP, INCLDISCBKP, BREAKUPTYPE, PRICEDISCELIGIBILITY, "
      "CALLEDQUANTITY, FREIGHTCHG, TAXPERCENT, LEADTIME, LOTSIZE, EFFECTIVEDATE, EXPIRYDATE, RFQGENERATED) SELECT "
      "i / 10 + 1, i % 10 + 1, CASE WHEN i % 9 = 0 THEN 20 ELSE 25 END, 'PCS', 100, "
      "CASE WHEN i % 4 = 3 THEN NULL ELSE i % " +
      std::to_string(p) + " + 1 END, 'C' || ((i / 4) % " + std::to_string(c) +
      "), CASE WHEN i % 3 = 0 THEN 'O1' ELSE NULL END, 10 + i % 7, 0, 0, CASE WHEN i % 10 = 1 THEN 1 ELSE 0 END, "
      "0, 1, 1, 5, 2.5, 19, 7, 1, " +
      eff + ", CASE WHEN i % 6 = 5 THEN NULL ELSE " + exp + " END, 0" + numbers(n));
  for (const auto& [qty, price] : std::vector<std::pair<int, int>>{{10, 9}, {50, 8}, {100, 7}})
    RawExec(
        "INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) SELECT i / 10 + 1, "
        "i % 10 + 1, " +
        std::to_string(qty) + ", " + std::to_string(price) + numbers(n) + " WHERE i % 10 = 1");
  RawExec("COMMIT");
}

void Setup() {
  bench::RawOpen();
  Generate();
  if (bench::Pg()) RawExec("ANALYZE");  // as autovacuum would after a load of this size
  // The raw statements run on a connection opened after the load, as the component's sessions are: the
  // server process that loaded the data keeps the memory it grew to, which the statements would not find.
  bench::RawOpen();
  bench::WriteConfig(bench::Config());
}

// A purchase whose selection finds one line of product p for its partner.
struct Purchase {
  int64_t product, partner;
  std::string comm;
};

// Up to 200 purchases spread over the catalogue, each finding a line of its own (with tiers or without), taken
// in turn from call to call as real traffic is: one purchase repeated would find its statement and its pages
// ready in every cache.
std::vector<Purchase> Purchases(bool tiers) {
  constexpr size_t kPurchases = 200;
  std::vector<int64_t> candidates;
  for (int64_t i = 0; i < Products(); ++i)
    if (Active(i) && NamesProduct(i) && HasTiers(i) == tiers) candidates.push_back(i);
  if (candidates.empty()) Die("no line fits a purchase");
  std::vector<Purchase> out;
  const size_t step = std::max<size_t>(candidates.size() / kPurchases, 1);
  for (size_t k = 0; k < candidates.size() && out.size() < kPurchases; k += step) {
    const int64_t i = candidates[k];
    out.push_back({i % Products() + 1, PartnerOfLine(i), "C" + std::to_string((i / 4) % Commodities())});
  }
  return out;
}

// The selection of the effective price as the data layer sends it to the engine; with params, the partner,
// product and commodity as $1, $2, $3.
std::string RawSelection(const Purchase& p, bool params = false) {
  const std::string day = DayLiteral();
  const std::string partner = params ? "$1" : std::to_string(p.partner);
  const std::string product = params ? "$2" : std::to_string(p.product);
  const std::string comm = params ? "$3" : "'" + p.comm + "'";
  return "SELECT CONTRACTLINE.CONTRACTHEADERID, CONTRACTLINEID, PRICE, DISCAMOUNT, DISCPERC, INCLPRICEBKP, "
         "INCLDISCBKP, "
         "BREAKUPTYPE, CURRENCYCODE, PAYMENTTERMCODE, PAYMENTMETHODCODE, DELIVERYTERMCODE, DELIVERYMETHODCODE, "
         "PACKAGINGTERMCODE, WARRANTYTERMCODE, PENALTYTERMCODE, CALLEDQUANTITY, INVOICEDQUANTITY, "
         "PRICEDISCELIGIBILITY, FREIGHTCHG, LEADTIME, TAXPERCENT, LOTSIZE FROM CONTRACTLINE INNER JOIN CONTRACTHEADER "
         "ON CONTRACTLINE.CONTRACTHEADERID = CONTRACTHEADER.CONTRACTHEADERID WHERE BUSINESSPARTNERID = " +
         partner + " AND LINESTATUS = 25 AND UNIT = 'PCS' AND CONTRACTLINE.EFFECTIVEDATE <= " + day +
         " AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= " + day + ") AND ((PRODID = " +
         product + " AND (ADMINOFFICE IS NULL OR ADMINOFFICE = 'O1')) OR (COMMCODE = " + comm +
         " AND PRODID IS NULL AND (ADMINOFFICE IS NULL OR ADMINOFFICE = 'O1'))) ORDER BY PRODID DESC NULLS LAST, "
         "COMMCODE DESC NULLS LAST, ADMINOFFICE DESC NULLS LAST LIMIT 1";
}

// The tiers of one line as the line class reads them (header and line as $1, $2 when both are negative).
std::string TierStatement(int64_t header, int64_t line) {
  const bool params = header < 0 && line < 0;
  return "SELECT * FROM CONTRACTPRICE WHERE CONTRACTHEADERID = " + (params ? "$1" : std::to_string(header)) +
         " AND CONTRACTLINEID = " + (params ? "$2" : std::to_string(line)) + " ORDER BY QUANTITY DESC NULLS LAST";
}

void EffectivePriceCall(benchmark::State& state, const Purchase& p) {
  com::ObjectPtr c = com::CreateObject("ZeqoContract.Contract");
  std::vector<Variant> args{Variant(static_cast<int32_t>(p.partner)),
                            Variant(static_cast<int32_t>(p.product)),
                            Variant(p.comm),
                            Variant("O1"),
                            Variant(kDay),
                            Variant("PCS"),
                            Variant(15.0)};
  Variant r = c->Invoke("GetEffectivePrice", com::DispKind::Method, args);
  if (r.IsNothing()) state.SkipWithError("no line was chosen");
  benchmark::DoNotOptimize(r);
}

// The statements a purchase needs raw: the selection, and for a line with tiers the tier statement of the
// contract line class, as text and as the values of the statements prepared once.
struct RawPrice {
  std::string selection, tiers;
  std::vector<bench::RawValue> selectionValues, tierValues;
};

RawPrice RawStatements(const Purchase& p, bool withTiers) {
  RawPrice out{RawSelection(p), {}, {p.partner, p.product, p.comm}, {}};
  if (!withTiers) return out;
  // The chosen line, as the component would find it.
  const auto rows = bench::RawRows(out.selection);
  if (rows.size() != 1) Die("no line with tiers");
  const int64_t header = std::stoll(rows[0].at(0)), line = std::stoll(rows[0].at(1));
  out.tiers = TierStatement(header, line);
  out.tierValues = {header, line};
  return out;
}

std::vector<RawPrice> RawStatements(const std::vector<Purchase>& purchases, bool withTiers) {
  std::vector<RawPrice> out;
  for (const auto& p : purchases) out.push_back(RawStatements(p, withTiers));
  return out;
}

// The raw text: the selection, and for a line with tiers the tier statement after it, each its own transaction:
// the component's reads begin no transaction of the engine's (no BEGIN, no COMMIT sent), so neither do these.
void EffectivePriceRawCall(benchmark::State& state, const RawPrice& raw) {
  if (RawQuery(raw.selection) != 1) state.SkipWithError("no line was chosen");
  if (!raw.tiers.empty() && RawQuery(raw.tiers) != 3) state.SkipWithError("the line has no three tiers");
}

// The same statements prepared once, their values bound.
struct PreparedPrice {
  bench::RawPrepared selection{RawSelection({}, true)};
  bench::RawPrepared tiers{TierStatement(-1, -1)};
};

void EffectivePricePreparedCall(benchmark::State& state, const PreparedPrice& prepared, const RawPrice& raw) {
  if (prepared.selection.Query(raw.selectionValues) != 1) state.SkipWithError("no line was chosen");
  if (!raw.tiers.empty() && prepared.tiers.Query(raw.tierValues) != 3)
    state.SkipWithError("the line has no three tiers");
}

void BM_EffectivePrice(benchmark::State& state) {
  const bool tiers = state.range(0) != 0;
  const auto purchases = Purchases(tiers);
  size_t n = 0;
  const uint64_t trips = ado::RoundTripCount();
  for (auto _ : state) EffectivePriceCall(state, purchases[n++ % purchases.size()]);
  state.counters["trips"] =
      static_cast<double>(ado::RoundTripCount() - trips) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["purchases"] = static_cast<double>(purchases.size());
  state.SetLabel(tiers ? "component, line with tiers" : "component");
}

void BM_EffectivePriceRaw(benchmark::State& state) {
  const bool tiers = state.range(0) != 0;
  const auto raw = RawStatements(Purchases(tiers), tiers);
  size_t n = 0;
  for (auto _ : state) EffectivePriceRawCall(state, raw[n++ % raw.size()]);
  state.SetLabel(tiers ? "raw text, selection and tier statement" : "raw text, selection");
}

void BM_EffectivePricePrepared(benchmark::State& state) {
  const bool tiers = state.range(0) != 0;
  const auto raw = RawStatements(Purchases(tiers), tiers);
  const PreparedPrice prepared;
  size_t n = 0;
  for (auto _ : state) EffectivePricePreparedCall(state, prepared, raw[n++ % raw.size()]);
  state.SetLabel(tiers ? "raw prepared once, selection and tier statement" : "raw prepared once, selection");
}

void BM_EffectivePricePaired(benchmark::State& state) {
  const bool tiers = state.range(0) != 0;
  const auto purchases = Purchases(tiers);
  const auto raw = RawStatements(purchases, tiers);
  const PreparedPrice prepared;
  // The prepared side runs half the purchases ahead of the raw text, which shares its connection: right after
  // the text it would find the same purchase's pages in that connection's cache, which the component (a
  // connection of its own) and the text never do. So every side meets its purchase as many statements after
  // its connection last read it.
  size_t c = 0, r = 0, p = raw.size() / 2;
  bench::RunPaired(
      state, [&] { EffectivePriceCall(state, purchases[c++ % purchases.size()]); },
      [&] { EffectivePriceRawCall(state, raw[r++ % raw.size()]); },
      [&] { EffectivePricePreparedCall(state, prepared, raw[p++ % raw.size()]); });
  state.counters["purchases"] = static_cast<double>(purchases.size());
  state.SetLabel(tiers ? "component, raw text and raw prepared in turn, line with tiers"
                       : "component, raw text and raw prepared in turn");
}

// The statistics an administrator's ANALYZE leaves (on SQLite, sqlite_stat1, and PRAGMA optimize after it), made
// once, before the first benchmark that asks for them: those are registered last, so that every other benchmark
// of the run plans without them on SQLite. PostgreSQL's setup runs ANALYZE already, so there both read the same.
void Statistics() {
  static bool done = false;
  if (done) return;
  done = true;
  RawExec("ANALYZE");
  if (!bench::Pg()) RawExec("PRAGMA optimize");
}

void BM_EffectivePriceStatistics(benchmark::State& state) {
  Statistics();
  BM_EffectivePricePaired(state);
  state.SetLabel(std::string(state.range(0) ? "line with tiers, " : "") + "after ANALYZE" +
                 (bench::Pg() ? "" : " and PRAGMA optimize") + "; component, raw text and raw prepared");
}

// k products spread over the catalogue, each with its own partner and commodity. Beyond the catalogue's size
// the products have no lines of their own (identifiers past it) and are priced through their commodity.
std::vector<Purchase> Request(int64_t k) {
  std::vector<Purchase> out;
  const int64_t step = std::max<int64_t>(Products() / k, 1);
  for (int64_t j = 0; j < k; ++j) {
    const int64_t i = (j * step) % Products();
    const int64_t round = j * step / Products();
    out.push_back({i + 1 + round * Products(), PartnerOfLine(i), "C" + std::to_string((i / 4) % Commodities())});
  }
  return out;
}

std::string ProductGroup(const Purchase& p) {
  return "(UNIT = 'PCS' AND BUSINESSPARTNERID = " + std::to_string(p.partner) +
         " AND ((PRODID = " + std::to_string(p.product) +
         " AND (ADMINOFFICE IS NULL OR ADMINOFFICE = 'O1')) OR (COMMCODE = '" + p.comm +
         "' AND PRODID IS NULL AND (ADMINOFFICE IS NULL OR ADMINOFFICE = 'O1'))))";
}

com::DictionaryPtr ProductRequest(int64_t k) {
  auto request = com::Dictionary::New();
  for (const auto& p : Request(k))
    request->Add(
        Variant(static_cast<int32_t>(p.product)),
        Variant(com::SafeArray::Vector({Variant(static_cast<int32_t>(p.partner)), Variant(p.comm), Variant("PCS")})));
  return request;
}

com::DictionaryPtr PriceForProducts(const com::DictionaryPtr& request) {
  com::ObjectPtr c = com::CreateObject("ZeqoContract.Contract");
  std::vector<Variant> args{Variant("O1"), Variant(kDay), Variant(15.0), Variant(request)};
  Variant r = c->Invoke("GetEffectivePriceforPdts", com::DispKind::Method, args);
  auto priced = std::dynamic_pointer_cast<com::Dictionary>(r.ToObject());
  if (!priced) Die("GetEffectivePriceforPdts gave no dictionary");
  return priced;
}

int64_t PriceForProductsCall(const com::DictionaryPtr& request) { return PriceForProducts(request)->Count(); }

void BM_PriceForProducts(benchmark::State& state) {
  const auto request = ProductRequest(state.range(0));
  int64_t priced = 0;
  const uint64_t trips = ado::RoundTripCount();
  for (auto _ : state) priced = PriceForProductsCall(request);
  state.counters["priced"] = static_cast<double>(priced);
  // The statement and the break-up lookups of the chosen lines with tiers, each with its commit.
  state.counters["trips"] =
      static_cast<double>(ado::RoundTripCount() - trips) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.SetLabel("component");
}

// The same rows asked raw: one statement, or on SQLite as many as its expression depth needs (990 groups each).
void BM_PriceForProductsRaw(benchmark::State& state) {
  const auto products = Request(state.range(0));
  const size_t per = bench::Pg() ? products.size() : 990;
  std::vector<std::string> statements;
  for (size_t first = 0; first < products.size(); first += per) {
    std::string sql =
        "SELECT CONTRACTLINE.CONTRACTHEADERID, CONTRACTLINEID, PRICE, DISCAMOUNT, DISCPERC, INCLPRICEBKP, INCLDISCBKP, "
        "BREAKUPTYPE, CURRENCYCODE, FREIGHTCHG, LEADTIME, TAXPERCENT, LOTSIZE, CALLEDQUANTITY, INVOICEDQUANTITY, "
        "PRICEDISCELIGIBILITY, PRODID, COMMCODE, ADMINOFFICE, BUSINESSPARTNERID, UNIT FROM CONTRACTLINE INNER JOIN "
        "CONTRACTHEADER ON CONTRACTLINE.CONTRACTHEADERID = CONTRACTHEADER.CONTRACTHEADERID WHERE LINESTATUS = 25 AND "
        "CONTRACTLINE.EFFECTIVEDATE <= " +
        DayLiteral() +
        " AND (CONTRACTLINE.EXPIRYDATE IS NULL OR "
        "CONTRACTLINE.EXPIRYDATE >= " +
        DayLiteral() + ") AND (";
    for (size_t i = first; i < std::min(products.size(), first + per); ++i) {
      if (i > first) sql += " OR ";
      sql += ProductGroup(products[i]);
    }
    sql +=
        ") ORDER BY CONTRACTLINE.CONTRACTHEADERID NULLS FIRST, PRODID DESC NULLS LAST, COMMCODE DESC NULLS LAST, "
        "ADMINOFFICE DESC NULLS LAST";
    statements.push_back(std::move(sql));
  }
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const auto& s : statements) rows += RawQuery(s);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetLabel("raw OR list, " + std::to_string(statements.size()) + " statement(s)");
}

// The candidate rows of a request, fetched raw by their primary key in one statement: the floor for reading
// those rows. The keys are found once, before timing, with the component's own selection sent raw.
struct ByKey {
  std::string sql;
  int64_t expected = 0;
};

ByKey ByKeyStatement(int64_t k) {
  const auto products = Request(k);
  const std::string sOffice = "'O1'";
  auto list = [&](bool product) {
    std::string v;
    std::set<std::string> seen;
    for (const auto& p : products) {
      std::string row = product ? "(" + std::to_string(p.product) + ", " + std::to_string(p.partner) + ", 'PCS')"
                                : "('" + p.comm + "', " + std::to_string(p.partner) + ", 'PCS')";
      if (!seen.insert(row).second) continue;
      v += (v.empty() ? "" : ", ") + row;
    }
    return v;
  };
  const std::string dated = " AND LINESTATUS = 25 AND CONTRACTLINE.EFFECTIVEDATE <= " + DayLiteral() +
                            " AND (CONTRACTLINE.EXPIRYDATE IS NULL OR CONTRACTLINE.EXPIRYDATE >= " + DayLiteral() +
                            ") AND (ADMINOFFICE IS NULL OR ADMINOFFICE = " + sOffice + ")";
  const std::string keysSql =
      "WITH P(PID, BP, UN) AS (VALUES " + list(true) + "), K(CC, BP, UN) AS (VALUES " + list(false) +
      ") SELECT CONTRACTLINE.CONTRACTHEADERID, CONTRACTLINEID FROM P INNER JOIN CONTRACTLINE ON PRODID = P.PID AND "
      "UNIT = P.UN INNER JOIN CONTRACTHEADER ON CONTRACTHEADER.CONTRACTHEADERID = CONTRACTLINE.CONTRACTHEADERID AND "
      "BUSINESSPARTNERID = P.BP WHERE 1 = 1" +
      dated +
      " UNION ALL SELECT CONTRACTLINE.CONTRACTHEADERID, CONTRACTLINEID FROM K INNER JOIN CONTRACTLINE ON COMMCODE = "
      "K.CC AND PRODID IS NULL AND UNIT = K.UN INNER JOIN CONTRACTHEADER ON CONTRACTHEADER.CONTRACTHEADERID = "
      "CONTRACTLINE.CONTRACTHEADERID AND BUSINESSPARTNERID = K.BP WHERE 1 = 1" +
      dated;
  std::string keys;
  const auto found = bench::RawRows(keysSql);
  for (const auto& row : found) keys += std::string(keys.empty() ? "" : ", ") + "(" + row.at(0) + ", " + row.at(1) + ")";
  const int64_t expected = static_cast<int64_t>(found.size());
  const std::string sql =
      "WITH R(H, L) AS (VALUES " + keys +
      ") SELECT CONTRACTLINE.CONTRACTHEADERID, CONTRACTLINEID, PRICE, DISCAMOUNT, DISCPERC, INCLPRICEBKP, INCLDISCBKP, "
      "BREAKUPTYPE, CURRENCYCODE, FREIGHTCHG, LEADTIME, TAXPERCENT, LOTSIZE, CALLEDQUANTITY, INVOICEDQUANTITY, "
      "PRICEDISCELIGIBILITY, PRODID, COMMCODE, ADMINOFFICE, BUSINESSPARTNERID, UNIT FROM R INNER JOIN CONTRACTLINE ON "
      "CONTRACTLINE.CONTRACTHEADERID = R.H AND CONTRACTLINE.CONTRACTLINEID = R.L INNER JOIN CONTRACTHEADER ON "
      "CONTRACTHEADER.CONTRACTHEADERID = CONTRACTLINE.CONTRACTHEADERID ORDER BY CONTRACTLINE.CONTRACTHEADERID, PRODID "
      "DESC NULLS LAST, COMMCODE DESC NULLS LAST, ADMINOFFICE DESC NULLS LAST";
  return {sql, expected};
}

void ByKeyCall(benchmark::State& state, const ByKey& raw) {
  if ((raw.expected ? RawQuery(raw.sql) : 0) != raw.expected)
    state.SkipWithError("the rows by key differ from the selection's");
}

void BM_PriceForProductsByKey(benchmark::State& state) {
  const ByKey raw = ByKeyStatement(state.range(0));
  for (auto _ : state) ByKeyCall(state, raw);
  state.counters["rows"] = static_cast<double>(raw.expected);
  state.SetLabel("raw by primary key");
}

void BM_PriceForProductsPaired(benchmark::State& state) {
  const auto request = ProductRequest(state.range(0));
  const ByKey raw = ByKeyStatement(state.range(0));
  bench::RunPaired(
      state, [&] { PriceForProductsCall(request); }, [&] { ByKeyCall(state, raw); });
  state.SetLabel("component and raw by primary key in turn");
}

// The by-key fetch and then, one statement each, the tiers of every chosen line that prices from tiers: the raw
// statements the call needs, as the tier lookup of the line class reads them, each its own transaction as the
// component's reads are. The chosen
// lines are those of one call of the component, made before timing, whose statements are captured to check that
// the raw side reads what the call reads: as many rows as the call's own statement returns, and as many tier
// statements as the call sends.
struct ByKeyAndTiers {
  ByKey rows;
  std::vector<std::string> tiers;
};

ByKeyAndTiers ByKeyAndTierStatements(int64_t k, const com::DictionaryPtr& request) {
  ByKeyAndTiers out{ByKeyStatement(k), {}};
  std::set<std::pair<int64_t, int64_t>> lines;
  // The dictionary is held for the loop: the range of a range-for keeps only its last temporary alive.
  com::DictionaryPtr priced;
  const bench::Captured captured = bench::Capture([&] { priced = PriceForProducts(request); });
  for (const auto& e : priced->Entries()) {
    const com::SafeArray& a = e.item.Arr();
    const int64_t header = a.At(0).ToLong(), line = a.At(1).ToLong();
    if (HasTiers((header - 1) * 10 + line - 1)) lines.insert({header, line});
  }
  for (const auto& [header, line] : lines) out.tiers.push_back(TierStatement(header, line));
  // Without a capture (a PostgreSQL server whose log the bench cannot read) the check is left out.
  if (captured.text.empty()) return out;
  size_t candidates = 0, tiers = 0;
  for (const auto& sql : captured.text) {
    if (sql.rfind("WITH REQPRODUCT", 0) == 0) {
      ++candidates;
      if (RawQuery(sql) != out.rows.expected) Die("the rows by key are not the rows the call reads");
    }
    if (sql.find("FROM CONTRACTPRICE WHERE") != std::string::npos) ++tiers;
  }
  if (candidates != 1 || tiers != out.tiers.size()) Die("the raw side does not send the statements the call needs");
  return out;
}

void BM_PriceForProductsPairedTiers(benchmark::State& state) {
  const auto request = ProductRequest(state.range(0));
  const ByKeyAndTiers raw = ByKeyAndTierStatements(state.range(0), request);
  bench::RunPaired(
      state, [&] { PriceForProductsCall(request); },
      [&] {
        ByKeyCall(state, raw.rows);
        for (const auto& t : raw.tiers)
          if (RawQuery(t) != 3) state.SkipWithError("a chosen line has no three tiers");
      });
  state.counters["tier_statements"] = static_cast<double>(raw.tiers.size());
  state.SetLabel("component and raw by primary key with the tier statements in turn");
}

std::vector<int64_t> ProductSizes() {
  std::vector<int64_t> out;
  const char* e = std::getenv("ZEQO_BENCH_PRODUCTS");
  std::string s = e && *e ? e : "10,100,1000,5000,20000";
  for (size_t p = 0; p < s.size();) {
    size_t c = s.find(',', p);
    if (c == std::string::npos) c = s.size();
    out.push_back(std::stoll(s.substr(p, c - p)));
    p = c + 1;
  }
  return out;
}

// The effective price on every database; the price of many products on the 100k database, where a request
// of 1000 products already shows how the statement grows with the request; last, the effective price with
// statistics.
void Register() {
  const std::string db = std::string(bench::EngineName()) + "/" + std::to_string(bench::Size()) + " lines";
  benchmark::RegisterBenchmark(("EffectivePrice/" + db).c_str(), BM_EffectivePrice)
      ->Arg(0)
      ->Arg(1)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("EffectivePriceRaw/" + db).c_str(), BM_EffectivePriceRaw)
      ->Arg(0)
      ->Arg(1)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("EffectivePricePrepared/" + db).c_str(), BM_EffectivePricePrepared)
      ->Arg(0)
      ->Arg(1)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("EffectivePricePaired/" + db).c_str(), BM_EffectivePricePaired)
      ->Arg(0)
      ->Arg(1)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  // The OR list the component sent before grows with the square of the request: up to 1000 products only.
  const bool products = bench::Size() == 100000 || std::getenv("ZEQO_BENCH_ALL");
  for (int64_t k : products ? ProductSizes() : std::vector<int64_t>{}) {
    benchmark::RegisterBenchmark(("PriceForProducts/" + db).c_str(), BM_PriceForProducts)
        ->Arg(k)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PriceForProductsByKey/" + db).c_str(), BM_PriceForProductsByKey)
        ->Arg(k)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PriceForProductsPaired/" + db).c_str(), BM_PriceForProductsPaired)
        ->Arg(k)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PriceForProductsPairedTiers/" + db).c_str(), BM_PriceForProductsPairedTiers)
        ->Arg(k)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    if (k <= 1000)
      benchmark::RegisterBenchmark(("PriceForProductsRawOr/" + db).c_str(), BM_PriceForProductsRaw)
          ->Arg(k)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(("EffectivePriceStatistics/" + db).c_str(), BM_EffectivePriceStatistics)
      ->Arg(0)
      ->Arg(1)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::Main(argc, argv, {.name = "contract_bench", .size = "lines", .sizes = {1000, 100000, 1000000},
                                  .leastSize = 10, .setup = Setup, .benchmarks = Register});
}
