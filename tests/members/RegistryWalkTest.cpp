// The registry walk: every shipped class answers through the host with the transaction attribute that its
// library declares and that its reference page (docs/libraries/<Library>.md) gives; every member of every
// class is on that page in slot order; no member of any class is left unfinished; and every member answers a
// call that leaves trailing arguments out as one that passes them as Missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ClassTable.h"
#include "ZeqoHost.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "com/TxAttribute.h"
#include "mts/ObjectContext.h"
#include "support/Installation.h"

namespace {

namespace fs = std::filesystem;
using members_test::EntryOf;
using nlohmann::json;

// One class as its library's reference page lists it.
struct PageClass {
  std::string attribute;
  std::vector<std::string> members;
};

// The page's classes by identifier: a section "## `<ProgID>`", a line "Transaction attribute: <Name>." and a
// table row "| <slot> | `<Member>` | ..." per member.
std::map<std::string, PageClass> ReadPage(const fs::path& path) {
  std::map<std::string, PageClass> classes;
  std::ifstream in(path);
  const std::regex heading(R"(^## `([A-Za-z0-9_.]+)`\s*$)");
  const std::regex attribute(R"(^Transaction attribute: (None|NotSupported|Supported|Required)\b)");
  const std::regex row(R"(^\| (\d+) \| `([A-Za-z0-9_]+)` \|)");
  PageClass* current = nullptr;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, heading)) {
      current = &classes[m[1]];
    } else if (current && std::regex_search(line, m, attribute)) {
      current->attribute = m[1];
    } else if (current && std::regex_search(line, m, row)) {
      EXPECT_EQ(std::stoul(m[1]), current->members.size() + 1) << path << ": " << line;
      current->members.push_back(m[2]);
    }
  }
  return classes;
}

std::string LibraryName(const std::string& file) { return fs::path(file).stem().string(); }

// Test doubles are not shipped: they have no page, and the host's init leaves them out.
bool IsTestLibrary(const std::string& name) { return name.rfind("ZeqoTest", 0) == 0; }

fs::path PagePath(const std::string& library) { return fs::path(ZEQO_DOCS_DIR) / "libraries" / (library + ".md"); }

// What a call by name answers: 0 and no text when it returns.
struct Answer {
  int32_t number = 0;
  std::string description;
  size_t arguments = 0;
};

// Calls the member by name with Empty arguments, as few as reach its body: arguments that convert to every
// parameter type (0, "", False, Nothing) and make the member fail early, on a missing configuration or an
// empty key, before it does anything.
Answer CallWithEmptyArguments(const com::ObjectPtr& o, const std::string& member) {
  constexpr size_t kMostParameters = 16;
  Answer a;
  for (a.arguments = 0; a.arguments <= kMostParameters; ++a.arguments) {
    std::vector<com::Variant> args(a.arguments);
    try {
      o->Invoke(member, com::DispKind::Method, args);
      a.number = 0;
      a.description.clear();
    } catch (const com::Error& e) {
      a.number = e.Number();
      a.description = e.Description();
    } catch (const std::exception& e) {
      a.number = -1;
      a.description = std::string("C++ exception: ") + e.what();
    }
    if (a.number != com::err::ArgNotOptional) break;
  }
  return a;
}

// Runs the scope in a folder, back in the previous one at its end.
class InFolder {
 public:
  explicit InFolder(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Every member of every registered class, the test doubles' included, runs when called by name: none answers
// that it is not implemented yet, none is missing, and each takes as many arguments as its parameters.
TEST(RegistryWalk, NoMemberOfAnyClassIsUnfinished) {
  zeqo::test::Installation installation;
  // Whatever a member does with empty paths stays in the installation's folder.
  InFolder in(installation.Dir());
  const std::vector<com::RegistryEntry> classes = com::ReadRegistry();
  ASSERT_FALSE(classes.empty());
  for (const auto& c : classes) {
    SCOPED_TRACE(c.progid);
    com::ObjectPtr o = com::CreateObject(c.progid);
    const com::DispatchTable* table = o->Dispatch();
    ASSERT_NE(table, nullptr);
    for (const auto& m : table->Members()) {
      const Answer a = CallWithEmptyArguments(o, m.name);
      EXPECT_EQ(a.description.find("not implemented"), std::string::npos) << m.name << ": " << a.description;
      EXPECT_NE(a.number, com::err::NoSuchMember) << m.name;
      EXPECT_NE(a.number, com::err::WrongArgCount) << m.name;
      EXPECT_NE(a.number, com::err::ArgNotOptional) << m.name << " takes more than 16 arguments";
      EXPECT_NE(a.number, -1) << m.name << ": " << a.description;
    }
  }
}

// Every member of every registered class answers a call whose trailing arguments are left out exactly as the
// same call with them passed as Missing (here without a configuration, so that most members fail early).
TEST(RegistryWalk, LeavingTrailingArgumentsOutAnswersAsPassingThemAsMissing) {
  zeqo::test::Installation installation;
  InFolder in(installation.Dir());
  members_test::ExpectLeftOutArgumentsAnswerAsMissing();
}

// The classes of an installation that the host made: registered by `zeqo init`, created and called through
// `zeqo script`, each with the attribute of its library's class table and of its reference page; every
// member of every class on the page in slot order, and no page for a class that is not there.
TEST(RegistryWalk, EveryShippedClassAnswersThroughTheHostWithTheAttributeOfItsPage) {
  zeqo::test::Installation installation;
  const std::string dir = installation.Dir() + "/host";
  // The host and this process on the installation that the host makes.
  ::setenv("ZEQO_REGISTRY", (dir + "/registry.json").c_str(), 1);
  ::setenv("ZEQO_CONFIG", (dir + "/config.json").c_str(), 1);
  {
    zeqo_test::RunResult r = zeqo_test::RunZeqo({"init", "--dir", dir});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  const std::vector<com::RegistryEntry> classes = com::ReadRegistry();
  ASSERT_FALSE(classes.empty());

  std::map<std::string, std::map<std::string, PageClass>> pages;  // by library
  std::set<std::string> seen;  // "<library> <ProgID>"
  std::string script;
  std::vector<std::string> expected;  // per script line, the class it asks
  for (const auto& c : classes) {
    SCOPED_TRACE(c.progid);
    const std::string library = LibraryName(c.library);
    EXPECT_FALSE(IsTestLibrary(library));
    if (!pages.count(library)) {
      ASSERT_TRUE(fs::exists(PagePath(library))) << "no reference page " << PagePath(library);
      pages[library] = ReadPage(PagePath(library));
    }
    seen.insert(library + " " + c.progid);
    auto page = pages[library].find(c.progid);
    ASSERT_NE(page, pages[library].end()) << "not on " << PagePath(library);

    // The attribute the host registered, the library declares, the page gives, and the object runs with.
    com::ObjectPtr o = com::CreateObject(c.progid);
    const com::ClassEntry* entry = EntryOf(c);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(com::AttributeName(c.attribute), com::AttributeName(entry->attribute));
    EXPECT_EQ(page->second.attribute, com::AttributeName(entry->attribute));
    auto context = std::dynamic_pointer_cast<mts::ObjectContext>(o->Context());
    if (entry->attribute == com::TxAttribute::None) {
      EXPECT_EQ(context, nullptr);
    } else {
      ASSERT_NE(context, nullptr);
      EXPECT_EQ(com::AttributeName(context->Attribute()), com::AttributeName(entry->attribute));
      EXPECT_EQ(context->IsInTransaction(), entry->attribute == com::TxAttribute::Required);
    }

    std::vector<std::string> members;
    for (const auto& m : o->Dispatch()->Members()) members.push_back(m.name);
    EXPECT_EQ(page->second.members, members) << "the members in slot order";

    // The host creates the class, then calls its first member (a class without members answers its creation).
    script += json{{"new", c.progid}, {"as", "o"}}.dump() + "\n";
    expected.push_back(c.progid);
    if (!members.empty()) {
      json args = json::array();
      for (size_t i = 0; i < CallWithEmptyArguments(o, members.front()).arguments; ++i)
        args.push_back({{"$empty", true}});
      script += json{{"call", "o"}, {"member", members.front()}, {"args", args}}.dump() + "\n";
      expected.push_back(c.progid + "." + members.front());
    }
    script += json{{"release", "o"}}.dump() + "\n";
    expected.push_back("release");
  }
  for (const auto& [library, page] : pages)
    for (const auto& [progid, cls] : page)
      EXPECT_TRUE(seen.count(library + " " + progid))
          << progid << " is on the page of " << library << " but not registered";

  zeqo_test::RunResult r = zeqo_test::RunZeqo({"script"}, script);
  const std::vector<std::string> lines = r.Lines();
  ASSERT_EQ(lines.size(), expected.size()) << r.out << r.err;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    const json answer = json::parse(lines[i]);
    if (!answer.contains("error")) continue;
    const json& e = answer["error"];
    const std::string number = e.value("number", "");
    EXPECT_NE(number, "0x1AD") << "not creatable through the host";  // 429
    EXPECT_NE(number, "0x1B6") << "no such member";  // 438
    EXPECT_NE(number, "0x1C2") << "wrong number of arguments";  // 450
    EXPECT_EQ(e.value("description", "").find("not implemented"), std::string::npos) << lines[i];
  }
}

}  // namespace

namespace members_test {

Outcome Answered(const com::ObjectPtr& o, const std::string& member, com::DispKind kind,
                 std::vector<com::Variant> args) {
  Outcome a;
  try {
    o->Invoke(member, kind, args);
  } catch (const com::Error& e) {
    a.number = e.Number();
    a.source = e.Source();
    a.description = e.Description();
  } catch (const std::exception& e) {
    a.number = -1;
    a.description = std::string("C++ exception: ") + e.what();
  }
  return a;
}

void ExpectLeftOutArgumentsAnswerAsMissing() {
  constexpr size_t kMostParameters = 16;
  const std::vector<com::RegistryEntry> classes = com::ReadRegistry();
  ASSERT_FALSE(classes.empty());
  const com::Variant inputs[] = {com::Variant(), com::Variant("abc"), com::Variant::Null()};
  size_t compared = 0;
  for (const auto& c : classes) {
    com::ObjectPtr o = com::CreateObject(c.progid);
    const com::DispatchTable* table = o->Dispatch();
    ASSERT_NE(table, nullptr) << c.progid;
    for (const auto& m : table->Members()) {
      for (const com::DispKind kind : {com::DispKind::Method, com::DispKind::PropertyPut}) {
        if (kind == com::DispKind::PropertyPut && !m.put) continue;
        if (kind == com::DispKind::Method && !m.method && !m.get) continue;
        SCOPED_TRACE(c.progid + "." + m.name + (kind == com::DispKind::PropertyPut ? " (put)" : ""));
        // Its parameters: a call with more fails with 450 before the member runs, so that the first call that
        // binds is the one with every argument Missing.
        size_t arity = kMostParameters;
        Outcome allMissing;
        for (;; --arity) {
          allMissing = Answered(o, m.name, kind, std::vector<com::Variant>(arity, com::Variant::Missing()));
          if (allMissing.number != com::err::WrongArgCount || arity == 0) break;
        }
        auto same = [&](const Outcome& leftOut, const Outcome& missing) {
          EXPECT_EQ(leftOut.number, missing.number);
          EXPECT_EQ(leftOut.source, missing.source);
          EXPECT_EQ(leftOut.description, missing.description);
          ++compared;
        };
        if (arity > 0) same(Answered(o, m.name, kind, {}), allMissing);
        for (const com::Variant& input : inputs) {
          for (size_t given = 1; given < arity; ++given) {
            SCOPED_TRACE(std::to_string(given) + " of " + std::to_string(arity) + " given as " +
                         com::TypeName(input.Type()));
            std::vector<com::Variant> args(given, input);
            const Outcome leftOut = Answered(o, m.name, kind, args);
            args.resize(arity, com::Variant::Missing());
            same(leftOut, Answered(o, m.name, kind, args));
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace members_test
