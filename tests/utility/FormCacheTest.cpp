// The per-session form cache: merge rules, lookups, states, the file beside the old one, and stale files.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "UtilityEnv.h"
#include "ZeqoUtility/FormCache.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "web/RequestForm.h"

using namespace utility_test;
using com::Variant;
namespace fs = std::filesystem;

// The save's rename as the library sees it: this program exports its own, so a child armed here ends right
// before the old cache file is replaced, as a crash there would.
namespace {
int g_exitAtRename = -1;
}  // namespace

extern "C" int renameat(int oldDir, const char* oldName, int newDir, const char* newName) noexcept {
  if (g_exitAtRename >= 0) ::_exit(g_exitAtRename);
  using Rename = int (*)(int, const char*, int, const char*);
  static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat"));
  return next(oldDir, oldName, newDir, newName);
}

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Variant Form(const Fields& fields) { return Variant(web::RequestForm::FromFields(fields)); }

Variant Names(std::vector<Variant> items) { return Variant(com::SafeArray::Vector(std::move(items))); }

class FormCache : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    folder_ = install_ + "/Quor/FileStorage/Application/Cache/";
  }
  std::shared_ptr<ZeqoUtility::IFormCache> New() {
    auto c = std::dynamic_pointer_cast<ZeqoUtility::IFormCache>(Create("ZeqoUtility.FormCache"));
    EXPECT_TRUE(c);
    return c;
  }
  // A cache opened on the key (Empty: a new cache); the key actually used comes back in key.
  std::shared_ptr<ZeqoUtility::IFormCache> Open(Variant& key, int32_t session = 1234,
                                                const std::string& container = "ORDER") {
    auto c = New();
    c->InitializeCache(session, container, key);
    return c;
  }
  // The file of a cache for today.
  std::string FileOf(const std::string& key, int32_t session = 1234, const std::string& container = "ORDER") {
    int y, m, d, h, mi, s;
    com::Date::Today().ToParts(y, m, d, h, mi, s);
    return folder_ + std::to_string(m) + std::to_string(d) + std::to_string(y) + "_" + std::to_string(session) + "_" +
           container + "_" + key + ".sca";
  }
  // The rows of a cache file: name=value@form, in order.
  std::vector<std::string> RowsOf(const std::string& file) {
    com::ObjectPtr rs = com::CreateObject("ADODB.Recordset");
    com::CallMethod(rs, "Open",
                    {Variant(file), Variant::Missing(), Variant::Missing(), Variant::Missing(), Variant(256)});
    std::vector<std::string> rows;
    while (!com::GetProperty(rs, "EOF").ToBool()) {
      auto value = [&](const char* f) {
        return com::GetProperty(com::GetProperty(rs, "Fields", {Variant(f)}).ToObject(), "Value").ToString();
      };
      rows.push_back(value("FIELDNAME") + "=" + value("FIELDVALUE") + "@" + value("FORMVALUE"));
      com::CallMethod(rs, "MoveNext");
    }
    com::CallMethod(rs, "Close");
    return rows;
  }
  std::vector<std::string> FilesInFolder() {
    std::vector<std::string> names;
    if (!fs::exists(folder_)) return names;
    for (auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string folder_;
};

TEST_F(FormCache, ANewCacheGetsATimeKeyAndItsFileWithTheFirstMerge) {
  Variant key;
  auto c = Open(key);
  ASSERT_TRUE(key.IsString());
  const std::string k = key.Str();
  ASSERT_EQ(k.size(), 6u);
  EXPECT_EQ(k.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_LE(std::stoi(k.substr(0, 2)), 23);
  EXPECT_TRUE(fs::is_directory(folder_));  // the folder chain is made at once...
  EXPECT_TRUE(FilesInFolder().empty());  // ...the file only by the merge
  EXPECT_EQ(c->UpdateCache(Form({{"city", "Bonn"}}), Variant::Missing()), "");
  EXPECT_TRUE(fs::exists(FileOf(k)));
  EXPECT_EQ(RowsOf(FileOf(k)), (std::vector<std::string>{"CITY=Bonn@"}));
}

// Each operation reads the installation directory once, for its cache folder and every path it checks below
// it, the file system's calls included.
TEST_F(FormCache, EachOperationReadsTheInstallationOnce) {
  CountedConfiguration config(install_);
  Variant key;
  auto c = Open(key);  // the folder: its path, whether it exists, made
  EXPECT_EQ(config.Created(), 1);
  EXPECT_TRUE(fs::is_directory(folder_));
  c->UpdateCache(Form({{"city", "Bonn"}}), Variant::Missing());  // the save below the installation
  EXPECT_EQ(config.Created(), 2);
  Variant again(key.ToString());
  auto d = Open(again);  // the path, the file's existence, the file read
  EXPECT_EQ(config.Created(), 3);
  EXPECT_EQ(d->GetValueFromCache("city"), "Bonn");
  EXPECT_EQ(config.Created(), 3);  // a lookup reads no path
}

TEST_F(FormCache, AKeyWithoutAFileStartsANewCacheUnderANewKey) {
  Variant key("ABC");
  auto c = Open(key);
  EXPECT_NE(key.ToString(), "ABC");
  EXPECT_EQ(key.ToString().size(), 6u);
  EXPECT_FALSE(c->CheckIfAtleastOneFieldExists(Names({Variant("x")})));
  // An existing file is opened under its own key.
  c->UpdateCache(Form({{"x", "1"}}), Variant::Missing());
  Variant again(key.ToString());
  auto d = Open(again);
  EXPECT_EQ(again.ToString(), key.ToString());
  EXPECT_EQ(d->GetValueFromCache("x"), "1");
}

TEST_F(FormCache, MergeRules) {
  Variant key;
  auto c = Open(key);
  c->UpdateCache(
      Form({{"HTMLFORMNAME", "address"}, {"tags", "a"}, {"tags", "b"}, {"city", "  Bonn "}, {"zip", "53111"}}),
      Names({Variant("forced"), Variant("CITY")}));
  c->ReleaseCache();
  EXPECT_EQ(RowsOf(FileOf(key.Str())),
            (std::vector<std::string>{"HTMLFORMNAME=address@ADDRESS", "TAGS=a, b@ADDRESS", "CITY=  Bonn @ADDRESS",
                                      "ZIP=53111@ADDRESS", "FORCED=@ADDRESS"}));
  // Another form's post: its fields join, the first form's stay.
  auto d = Open(key);
  d->UpdateCache(Form({{"htmlFormName", "other"}, {"note", "n1"}}), Variant::Missing());
  d->ReleaseCache();
  // The first form again without "zip" and "tags": they become empty; "note" of the other form keeps its value.
  auto e = Open(key);
  e->UpdateCache(Form({{"HTMLFORMNAME", "Address"}, {"city", "Köln"}}), Variant::Missing());
  EXPECT_EQ(e->GetValueFromCache("city"), "Köln");
  EXPECT_EQ(e->GetValueFromCache("zip"), "");
  EXPECT_EQ(e->GetValueFromCache("tags"), "");
  EXPECT_EQ(e->GetValueFromCache("note"), "n1");
  e->ReleaseCache();
  EXPECT_EQ(RowsOf(FileOf(key.Str())),
            (std::vector<std::string>{"HTMLFORMNAME=Address@ADDRESS", "TAGS=@ADDRESS", "CITY=Köln@ADDRESS",
                                      "ZIP=@ADDRESS", "FORCED=@ADDRESS", "NOTE=n1@OTHER"}));
}

TEST_F(FormCache, APostWithoutAFormNameClearsTheFieldsOfNoForm) {
  Variant key;
  auto c = Open(key);
  c->UpdateCache(Form({{"a", "1"}, {"b", "2"}}), Variant::Missing());
  c->UpdateCache(Form({{"a", "3"}}), Variant::Missing());
  EXPECT_EQ(c->GetValueFromCache("a"), "3");
  EXPECT_EQ(c->GetValueFromCache("b"), "");
}

TEST_F(FormCache, ASecondMergeOnTheSameInstanceUpdatesTheRows) {
  Variant key;
  auto c = Open(key);
  c->UpdateCache(Form({{"HTMLFORMNAME", "f"}, {"a", "1"}, {"b", "2"}}), Variant::Missing());
  c->UpdateCache(Form({{"HTMLFORMNAME", "f"}, {"a", "10"}, {"b", "20"}}), Variant::Missing());
  c->UpdateCache(Form({{"HTMLFORMNAME", "f"}, {"a", "100"}}), Variant::Missing());
  EXPECT_EQ(c->GetValueFromCache("a"), "100");  // lookups right after a merge see every row
  EXPECT_EQ(c->GetValueFromCache("b"), "");
  c->ReleaseCache();
  EXPECT_EQ(RowsOf(FileOf(key.Str())), (std::vector<std::string>{"HTMLFORMNAME=f@F", "A=100@F", "B=@F"}));
}

TEST_F(FormCache, NamesThatDifferOnlyInCaseTheLaterWins) {
  Variant key;
  auto c = Open(key);
  c->UpdateCache(Form({{"City", "Bonn"}, {"CITY", "Köln"}, {"city", "Wien"}}), Variant::Missing());
  EXPECT_EQ(c->GetValueFromCache("City"), "Wien");
  c->ReleaseCache();
  EXPECT_EQ(RowsOf(FileOf(key.Str())), (std::vector<std::string>{"CITY=Wien@"}));
}

TEST_F(FormCache, LookupsIgnoreCaseTrimAndMatchNamesExactly) {
  Variant key;
  auto c = Open(key);
  c->UpdateCache(Form({{"city", "  Bonn  "},
                       {"O'NEIL", "quote"},
                       {"A*", "star"},
                       {"A_B", "underscore"},
                       {"A%", "percent"},
                       {"[X]", "brackets"},
                       {"#D#", "hashes"},
                       {"caf\xC3\xA9", "accent"}}),
                 Variant::Missing());
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"CITY", "Bonn"},
               {"City", "Bonn"},
               {"o'neil", "quote"},
               {"O''NEIL", ""},
               {"A*", "star"},
               {"A", ""},
               {"AB", ""},
               {"A?", ""},
               {"a_b", "underscore"},
               {"AXB", ""},
               {"A%", "percent"},
               {"A", ""},
               {"[x]", "brackets"},
               {"X", ""},
               {"#D#", "hashes"},
               {"1", ""},
               {"CAF\xC3\x89", "accent"},
               {"unknown", ""},
               {"", ""},
               {"' OR '1'='1", ""}};
  for (auto& k : cases) EXPECT_EQ(c->GetValueFromCache(k.name), k.value) << k.name;
}

TEST_F(FormCache, CheckingSeveralNames) {
  Variant key;
  auto c = Open(key);
  EXPECT_TRUE(c->CheckIfFieldExists(Names({Variant("A")})).IsEmpty());  // opened, no rows
  EXPECT_FALSE(c->CheckIfAtleastOneFieldExists(Names({Variant("B")})));
  c->UpdateCache(Form({{"b", "x"}}), Variant::Missing());
  Variant found = c->CheckIfFieldExists(Names({Variant("A"), Variant("b")}));
  ASSERT_TRUE(found.IsArray());
  ASSERT_EQ(found.Arr().UBound(), 1);
  EXPECT_FALSE(found.Arr().At(0).ToBool());
  EXPECT_TRUE(found.Arr().At(1).ToBool());
  EXPECT_EQ(found.Arr().At(0).Type(), com::VT::Boolean);
  // An array starting at 1 gives the indexes 0 to its highest; index 0 is false.
  com::SafeArray from1 = com::SafeArray::Vector(1, 2);
  from1.At(1) = Variant("b");
  from1.At(2) = Variant("c");
  Variant shifted = c->CheckIfFieldExists(Variant(from1));
  ASSERT_EQ(shifted.Arr().LBound(), 0);
  ASSERT_EQ(shifted.Arr().UBound(), 2);
  EXPECT_FALSE(shifted.Arr().At(0).ToBool());
  EXPECT_TRUE(shifted.Arr().At(1).ToBool());
  EXPECT_FALSE(shifted.Arr().At(2).ToBool());
  EXPECT_TRUE(c->CheckIfAtleastOneFieldExists(Names({Variant("a"), Variant("B")})));
  EXPECT_FALSE(c->CheckIfAtleastOneFieldExists(Names({Variant("a"), Variant("c")})));
}

TEST_F(FormCache, OverwritingValues) {
  Variant key;
  auto c = Open(key);
  c->UpdateCache(Form({{"a", "1"}, {"b", "2"}}), Variant::Missing());
  const std::string file = FileOf(key.Str());
  // Nothing cached under the names: the file is not touched.
  struct stat before {};
  ::stat(file.c_str(), &before);
  c->UpdateValueInCache(Names({Variant("x"), Variant("y")}), Names({Variant("1"), Variant("2")}));
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  c->UpdateValueInCache(Names({Variant("A"), Variant("missing"), Variant("b")}),
                        Names({Variant(7), Variant("skipped"), Variant::Null()}));
  EXPECT_EQ(c->GetValueFromCache("a"), "7");
  EXPECT_EQ(c->GetValueFromCache("b"), "");
  EXPECT_FALSE(c->CheckIfAtleastOneFieldExists(Names({Variant("missing")})));
  c->ReleaseCache();
  EXPECT_EQ(RowsOf(file), (std::vector<std::string>{"A=7@", "B=@"}));
}

TEST_F(FormCache, TheStatesOfAnInstance) {
  // Before InitializeCache the table is closed: reading is an error, and it drops the table.
  auto c = New();
  com::Error e = Caught([&] { c->GetValueFromCache("a"); });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x800A0E78u);
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.FormCache.GetValueFromCache")) << e.Description();
  EXPECT_EQ(c->GetValueFromCache("a"), "");  // dropped: empty results, no error
  Variant key;
  EXPECT_EQ(Caught([&] { c->InitializeCache(1, "ORDER", key); }).Number(), 91);  // not made again

  // Opened, then released.
  auto d = Open(key);
  d->UpdateCache(Form({{"a", "1"}}), Variant::Missing());
  d->ReleaseCache();
  EXPECT_EQ(d->GetValueFromCache("a"), "");
  EXPECT_FALSE(d->CheckIfAtleastOneFieldExists(Names({Variant("a")})));
  EXPECT_TRUE(d->CheckIfFieldExists(Names({Variant("a")})).IsEmpty());
  d->UpdateValueInCache(Names({Variant("a")}), Names({Variant("2")}));
  d->ReleaseCache();
  com::Error merge = Caught([&] { d->UpdateCache(Form({{"a", "3"}}), Variant::Missing()); });
  EXPECT_EQ(merge.Number(), 91);
  EXPECT_TRUE(HasLine(merge, " METHOD: ZeqoUtility.FormCache.UpdateCache")) << merge.Description();
  Variant same(key);
  EXPECT_EQ(Caught([&] { d->InitializeCache(1234, "ORDER", same); }).Number(), 91);
  EXPECT_EQ(Open(key)->GetValueFromCache("a"), "1");  // nothing was saved after the release

  // Opening twice is an error, and releases the cache.
  auto f = Open(key);
  Variant again(key);
  com::Error twice = Caught([&] { f->InitializeCache(1234, "ORDER", again); });
  EXPECT_TRUE(HasLine(twice, " METHOD: ZeqoUtility.FormCache.InitializeCache")) << twice.Description();
  EXPECT_EQ(f->GetValueFromCache("a"), "");
}

TEST_F(FormCache, DeleteCacheRemovesTheInstancesOwnFile) {
  Variant mine, other;
  auto c = Open(mine, 1, "MINE");
  c->UpdateCache(Form({{"a", "1"}}), Variant::Missing());
  auto o = Open(other, 2, "OTHER");
  o->UpdateCache(Form({{"a", "1"}}), Variant::Missing());
  c->DeleteCache(2, "OTHER", other.Str());  // the arguments name another cache
  EXPECT_FALSE(fs::exists(FileOf(mine.Str(), 1, "MINE")));
  EXPECT_TRUE(fs::exists(FileOf(other.Str(), 2, "OTHER")));
  EXPECT_EQ(c->GetValueFromCache("a"), "");
  New()->DeleteCache(0, "", "");  // never opened: nothing to delete
}

TEST_F(FormCache, ContainerAndKeyHoldOnlyLettersDigitsDashAndUnderscore) {
  struct Case {
    std::string container;
    Variant key;
  } cases[] = {
      {"../escape", Variant()},      {"a/b", Variant()},        {"a b", Variant()},         {"a.b", Variant()},
      {"ORDER", Variant("../../x")}, {"ORDER", Variant("k/1")}, {"ORDER", Variant("k\\1")}, {"\xC3\xA9", Variant()},
      {"ORDER", Variant("k;rm")}};
  for (auto& c : cases) {
    Variant key = c.key;
    com::Error e = Caught([&] { New()->InitializeCache(1, c.container, key); });
    EXPECT_EQ(e.Number(), 5) << c.container;
    EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.FormCache.InitializeCache")) << e.Description();
  }
  EXPECT_FALSE(fs::exists(install_ + "/Quor"));  // nothing was made anywhere
  Variant fine("Key-1_b");
  Open(fine, 1, "Order-2_x");
  EXPECT_EQ(fine.ToString().size(), 6u);  // valid, but no such file yet: a new key
}

TEST_F(FormCache, AnUnreadableCacheFileIsAnError) {
  fs::create_directories(folder_);
  std::ofstream(FileOf("BROKEN")) << "not a rowset";
  Variant key("BROKEN");
  auto c = New();
  com::Error e = Caught([&] { c->InitializeCache(1234, "ORDER", key); });
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.FormCache.InitializeCache")) << e.Description();
  EXPECT_EQ(c->GetValueFromCache("a"), "");  // released
}

TEST_F(FormCache, ACrashBetweenWriteAndRenameLeavesThePreviousCacheReadable) {
  Variant key;
  auto c = Open(key);
  c->UpdateCache(Form({{"a", "old"}}), Variant::Missing());
  c->ReleaseCache();
  const std::string file = FileOf(key.Str());

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    g_exitAtRename = 42;
    Variant k(key);
    auto child = Open(k);
    child->UpdateCache(Form({{"a", "new"}}), Variant::Missing());
    ::_exit(1);  // not reached when the save stops where asked
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);

  EXPECT_EQ(RowsOf(file), (std::vector<std::string>{"A=old@"}));
  std::vector<std::string> files = FilesInFolder();
  ASSERT_EQ(files.size(), 2u);  // the cache and the new file written beside it
  std::string written = folder_ + (files[0] == fs::path(file).filename() ? files[1] : files[0]);
  EXPECT_EQ(RowsOf(written), (std::vector<std::string>{"A=new@"}));
  // The next save works as usual beside the leftover.
  auto d = Open(key);
  EXPECT_EQ(d->GetValueFromCache("a"), "old");
  d->UpdateCache(Form({{"a", "newer"}}), Variant::Missing());
  d->ReleaseCache();
  EXPECT_EQ(RowsOf(file), (std::vector<std::string>{"A=newer@"}));
  EXPECT_EQ(FilesInFolder().size(), 2u);
}

TEST_F(FormCache, StaleFilesGoFromTheCacheFolderOnly) {
  fs::create_directories(folder_ + "sub");
  const com::Date today = com::Date::Today();
  auto at = [&](double days, int h, int m) { return com::Date{today.value + days + (h * 60 + m) / 1440.0}; };
  auto make = [&](const std::string& path, com::Date when) {
    std::ofstream(path) << "x";
    std::tm tm{};
    int y, mo, d, hh, mi, s;
    when.ToParts(y, mo, d, hh, mi, s);
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = hh;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    timespec t[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
  };
  make(folder_ + "old.sca", at(-2, 23, 59));  // the day before yesterday, 23:59: deleted
  make(folder_ + "yesterday.sca", at(-1, 0, 0));  // yesterday, 00:00: kept
  make(folder_ + "today.txt", at(0, 0, 1));  // kept
  make(folder_ + "ancient.any", at(-400, 12, 0));  // whatever the name: deleted
  make(folder_ + "readonly.sca", at(-3, 8, 0));  // read-only: deleted
  ::chmod((folder_ + "readonly.sca").c_str(), 0444);
  make(folder_ + "sub/old.sca", at(-5, 0, 0));  // in a subfolder: kept
  make(install_ + "/Quor/FileStorage/Application/outside.sca", at(-5, 0, 0));  // outside: kept
  fs::create_symlink(install_ + "/Quor/FileStorage/Application/outside.sca", folder_ + "link.sca");
  make(folder_ + "link.sca", at(-5, 0, 0));  // the link itself is old: it goes, not its target
  New()->DeleteCacheGarbage();
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"sub", "today.txt", "yesterday.sca"}));
  EXPECT_TRUE(fs::exists(folder_ + "sub/old.sca"));
  EXPECT_TRUE(fs::exists(install_ + "/Quor/FileStorage/Application/outside.sca"));

  fs::remove_all(folder_);
  com::Error e = Caught([&] { New()->DeleteCacheGarbage(); });
  EXPECT_EQ(e.Number(), 76);
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.FormCache.DeleteCacheGarbage")) << e.Description();
}

TEST_F(FormCache, CalledByNameWithTheKeyByReference) {
  com::ObjectPtr c = Create("ZeqoUtility.FormCache");
  std::vector<Variant> args{Variant(77), Variant("PAGE"), Variant()};
  c->Invoke("InitializeCache", com::DispKind::Method, args);
  ASSERT_EQ(args[2].ToString().size(), 6u);
  com::CallMethod(c, "UpdateCache", {Form({{"a", "x"}, {"a", "y"}})});
  EXPECT_EQ(com::CallMethod(c, "GetValueFromCache", {Variant("A")}).ToString(), "x, y");
  com::CallMethod(c, "DeleteCache", {Variant(77), Variant("PAGE"), args[2]});
  EXPECT_FALSE(fs::exists(FileOf(args[2].Str(), 77, "PAGE")));
}

}  // namespace
