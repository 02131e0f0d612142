// The example of a contract's whole life, run by the built host as a user runs it: zeqo init on a fresh folder,
// then the script twice on the same installation. Every line answers without an error; the statuses, prices,
// totals, the mail in the pickup folder and the ERP's document are the expected ones; the second run keeps the
// first run's contract and adds its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ZeqoHost.h"
#include "support/TestDatabase.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zeqo::test::Engine;
using zeqo_test::RunResult;
using zeqo_test::RunZeqo;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run of the script: each of its lines with the answer it got.
class ScriptRun {
 public:
  explicit ScriptRun(const RunResult& r) : result_(r) {
    std::ifstream in(ZEQO_EXAMPLE);
    for (std::string l; std::getline(in, l);) {
      const size_t first = l.find_first_not_of(" \t\r");
      if (first == std::string::npos || l[first] == '#') continue;
      lines_.push_back(json::parse(l));
    }
    for (const std::string& a : r.Lines()) answers_.push_back(json::parse(a));
  }
  const RunResult& Result() const { return result_; }
  size_t Lines() const { return lines_.size(); }
  size_t Answers() const { return answers_.size(); }
  // The answered lines that failed, each with its answer.
  std::vector<std::string> Failures() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < answers_.size() && i < lines_.size(); ++i)
      if (answers_[i].contains("error")) out.push_back(lines_[i].dump() + " -> " + answers_[i].dump());
    return out;
  }
  // The result of the nth line (from 0) that calls member.
  json Of(const std::string& member, int nth = 0) const {
    for (size_t i = 0; i < lines_.size() && i < answers_.size(); ++i)
      if (lines_[i].value("member", "") == member && nth-- == 0) return answers_[i].value("result", json());
    ADD_FAILURE() << "no answer of " << member;
    return json();
  }
  // The item of a dictionary result ({"$dict": [[key, value], ...]}).
  static json Item(const json& dict, const json& key) {
    if (dict.is_object() && dict.contains("$dict"))
      for (const json& e : dict["$dict"])
        if (e[0] == key) return e[1];
    ADD_FAILURE() << "no item " << key << " in " << dict;
    return json();
  }
  // The items of an array result ({"$array": {..., "items": [...]}}).
  static json Items(const json& array) {
    if (array.is_object() && array.contains("$array")) return array["$array"]["items"];
    ADD_FAILURE() << "not an array: " << array;
    return json();
  }

 private:
  RunResult result_;
  std::vector<json> lines_, answers_;
};

class LifeCycle : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ZEQO_REQUIRE_ENGINE(GetParam());
    std::string base = (fs::temp_directory_path() / "zeqo-lifecycle-XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    dir_ = base;
    ::unsetenv("ZEQO_REGISTRY");
    ::setenv("ZEQO_CONFIG", (dir_ + "/config.json").c_str(), 1);
    if (GetParam() == Engine::PostgreSQL) db_ = std::make_unique<zeqo::test::TestDatabase>(GetParam());
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
    ::unsetenv("ZEQO_CONFIG");
  }
  // zeqo init on the test's engine (the PostgreSQL connection string on standard input), as run.sh runs it.
  void Init() const {
    std::vector<std::string> args{"init", "--dir", dir_};
    std::string input;
    if (db_) {
      args.insert(args.end(), {"--postgres", "-"});
      input = db_->ConnectionString() + "\n";
    }
    const RunResult r = RunZeqo(args, input);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  ScriptRun RunExample() const { return ScriptRun(RunZeqo({"script", ZEQO_EXAMPLE})); }
  std::string Product() const { return db_ ? db_->ConnectionString() : "Provider=SQLite;Data Source=" + dir_ + "/quor.db"; }
  std::string Common() const { return db_ ? db_->ConnectionString() : "Provider=SQLite;Data Source=" + dir_ + "/common.db"; }
  static std::vector<std::string> Rows(const std::string& connection, const std::string& sql) {
    auto cn = ado::Connection::New();
    cn->Open(com::Variant(connection));
    auto rs = cn->Execute(sql);
    std::vector<std::string> out;
    while (!rs->EOF_()) {
      std::string line;
      for (int32_t i = 0; i < rs->FieldCount(); ++i) line += (i ? "|" : "") + zeqo::test::Text(rs->FieldValue(i));
      out.push_back(line);
      rs->MoveNext();
    }
    rs->Close();
    cn->Close();
    return out;
  }
  std::vector<std::string> Mails() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ + "/mail/pickup", ec))
      if (e.path().extension() == ".eml") out.push_back(ReadAll(e.path().string()));
    return out;
  }

  std::string dir_;
  std::unique_ptr<zeqo::test::TestDatabase> db_;
};

TEST_P(LifeCycle, TwoRunsOnOneInstallation) {
  Init();
  const ScriptRun first = RunExample();
  EXPECT_EQ(first.Failures(), std::vector<std::string>{});
  EXPECT_EQ(first.Result().exitCode, 0) << first.Result().err;
  ASSERT_EQ(first.Answers(), first.Lines()) << first.Result().out;
  // Secrets stay off the screen.
  EXPECT_EQ(first.Result().out.find("Provider="), std::string::npos);

  const int contract = first.Of("CreateContractHeader").get<int>();
  const int copy = first.Of("CopyContract").get<int>();
  EXPECT_EQ(first.Of("CreateContractLine", 0), 1);
  EXPECT_EQ(first.Of("CreateContractLine", 1), 2);
  // The statuses after the first approval (still under approval), the second, the activation, the termination.
  EXPECT_EQ(ScriptRun::Item(first.Of("GetContractHeaderDetails", 0), "HEADERSTATUS"), 10);
  EXPECT_EQ(ScriptRun::Item(first.Of("GetContractHeaderDetails", 1), "HEADERSTATUS"), 20);
  EXPECT_EQ(ScriptRun::Item(first.Of("GetContractHeaderDetails", 2), "HEADERSTATUS"), 25);
  EXPECT_EQ(ScriptRun::Item(first.Of("GetContractHeaderDetails", 5), "HEADERSTATUS"), 30);
  EXPECT_EQ(ScriptRun::Item(first.Of("GetContractHeaderDetails", 4), "HEADERSTATUS"), 5);  // the copy, a draft
  // 60 screws at the tier of 50; 100 screws at the tier of 100 and nuts at their line price.
  const json price = first.Of("GetEffectivePrice");
  EXPECT_EQ(ScriptRun::Item(price, "PRICE"), 9.5);
  EXPECT_EQ(ScriptRun::Item(price, "CONTRACTHEADERID"), contract);
  const json products = first.Of("GetEffectivePriceforPdts");
  EXPECT_EQ(ScriptRun::Items(ScriptRun::Item(products, 4711)), json::parse(R"([)" + std::to_string(contract) +
                                                               R"(, 1, 9.0, 0.0, 0.0, "EUR", null, null])"));
  EXPECT_EQ(ScriptRun::Items(ScriptRun::Item(products, 4712)), json::parse(R"([)" + std::to_string(contract) +
                                                               R"(, 2, 4.0, 0.0, 0.0, "EUR", null, null])"));
  // The bookings: 300 + 375 dollars as 300 euros + 100 called, 200 invoiced off the called values.
  const json booked = first.Of("GetContractLineDetails");
  EXPECT_EQ(ScriptRun::Item(booked, "CALLEDQUANTITY"), 50.0);
  EXPECT_EQ(ScriptRun::Item(booked, "CALLEDAMOUNT"), 500.0);
  EXPECT_EQ(ScriptRun::Item(booked, "INVOICEDQUANTITY"), 20.0);
  EXPECT_EQ(ScriptRun::Item(booked, "INVOICEDAMOUNT"), 200.0);
  // The import replaced the line totals with the ERP's figures and summed them into the header.
  const json header = first.Of("GetContractHeaderDetails", 3);
  EXPECT_EQ(ScriptRun::Item(header, "CALLEDAMOUNT"), 920.0);
  EXPECT_EQ(ScriptRun::Item(header, "INVOICEDAMOUNT"), 340.0);

  // The threshold alerts of the third booking, mailed to the buyer, and of the import, after the mail run; the
  // termination expired them all.
  const std::string c = std::to_string(contract);
  EXPECT_EQ(Rows(Product(), "SELECT ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, RECEIVERID, MAILSENT, EXPIRED FROM "
                            "ALERT ORDER BY ALERTERID"),
            (std::vector<std::string>{"13|" + c + "|1|buyer1|1|1", "12|" + c + "|1|buyer1|1|1",
                                      "13|" + c + "|1|buyer1|0|1", "12|" + c + "|1|buyer1|0|1"}));
  const std::vector<std::string> mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  for (const std::string& m : mails) {
    EXPECT_NE(m.find("To: buyer1@localhost\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("From: quor@localhost\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("Subject: Quor: Contract -" + c + "/1\r\n"), std::string::npos) << m;
  }
  // The ERP's document: the contract's two lines as published.
  const std::vector<std::string> documents = Rows(Common(), "SELECT KNXID, DOCTYPE, REQUEST FROM HALVEXERPDOCUMENT");
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].rfind("701|12|", 0), 0u) << documents[0];
  EXPECT_NE(documents[0].find("PRJ1-4711"), std::string::npos) << documents[0];
  EXPECT_NE(documents[0].find("PRJ1-4712"), std::string::npos) << documents[0];
  // The attachment in the storage tree, and its copy with the copied contract.
  const std::string k = std::to_string(copy);
  EXPECT_EQ(Rows(Product(), "SELECT OBJECTTYPE, HEADERID, FILENAME, ATTACHMENTTYPECODE FROM ATTACHMENT ORDER BY 1, 2"),
            (std::vector<std::string>{"6|" + c + "|1_terms.txt|TERMS", "6|" + k + "|2_terms.txt|TERMS"}));
  EXPECT_TRUE(fs::exists(dir_ + "/Quor/FILESTORAGE/USERDATA/Contract/" + c + "/0/1/1_terms.txt"));
  EXPECT_TRUE(fs::exists(dir_ + "/Quor/FILESTORAGE/USERDATA/Contract/" + k + "/0/2/2_terms.txt"));

  // A second run on the same installation: the first contract and its copy stay, a new contract and copy join.
  Init();
  const ScriptRun second = RunExample();
  EXPECT_EQ(second.Failures(), std::vector<std::string>{});
  EXPECT_EQ(second.Result().exitCode, 0) << second.Result().err;
  const int next = second.Of("CreateContractHeader").get<int>();
  EXPECT_GT(next, copy);
  EXPECT_EQ(Rows(Product(), "SELECT CONTRACTHEADERID, HEADERSTATUS, CALLEDAMOUNT FROM CONTRACTHEADER ORDER BY 1"),
            (std::vector<std::string>{c + "|30|920", std::to_string(copy) + "|5|NULL", std::to_string(next) + "|30|920",
                                      std::to_string(second.Of("CopyContract").get<int>()) + "|5|NULL"}));
  EXPECT_EQ(ScriptRun::Item(second.Of("GetEffectivePrice"), "CONTRACTHEADERID"), next);
  EXPECT_EQ(Mails().size(), 4u);
  EXPECT_EQ(Rows(Common(), "SELECT COUNT(*) FROM HALVEXERPDOCUMENT"), std::vector<std::string>{"2"});
  EXPECT_EQ(Rows(Common(), "SELECT COUNT(*) FROM VYLMEMBERUSER"), std::vector<std::string>{"4"});
}

INSTANTIATE_TEST_SUITE_P(Engines, LifeCycle, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         zeqo::test::EngineParamName);

}  // namespace
