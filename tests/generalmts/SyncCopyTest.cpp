// Synchronisation from the central storage in every mode, the mounted central folder, and document copy.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "AttachmentFixture.h"
#include "ado/Ado.h"
#include "support/FaultSweep.h"

namespace attachment_test {
namespace {

using com::Variant;

// Sets a file's modification time to a number of seconds before now.
void Age(const std::string& path, int seconds) {
  utimbuf t{};
  // Both access and modification time move back, so the local copy looks older than a central one
  // written just now.
  t.actime = t.modtime = std::time(nullptr) - seconds;
  // A failing ASSERT here returns only from Age, not from the calling test.
  ASSERT_EQ(::utime(path.c_str(), &t), 0) << path;
}

std::string Ago(int seconds) {
  // Date values count days, so Ago(7200) is 7200/86400, about 0.083 days, before now.
  return ado::FormatDateLiteral(com::Date{com::Date::Now().value - seconds / 86400.0});
}

// The central tree mirrors the local layout under Dir()/central. CentralFolder is fixed to
// contract 17 and takes line and identifier.
class SyncCopy : public AttachmentTest {
 protected:
  std::string Central() const { return Dir() + "/central"; }
  std::string CentralFolder(int32_t line, int32_t id) const {
    return Central() + "/Quor/FILESTORAGE/USERDATA/Contract/17/" + std::to_string(line) + "/" + std::to_string(id) + "/";
  }
};

TEST_P(SyncCopy, NoCentralStorageFetchesNothing) {
  // None of these three modes copies the central file down, so the local folder is never made.
  for (const char* mode : {"0", "1", "7"}) {
    SetParameters({{"CENTRALFILESTORAGE", mode}});
    const int32_t id = Seed(6, 17, 0, "terms.doc", "", "", 0, true);
    WriteFile(CentralFolder(0, id) + std::to_string(id) + "_terms.doc", "central");
    NewAttachment()->SyncFile(6, 17, id, std::to_string(id) + "_terms.doc", Variant::Missing(), Variant::Missing());
    EXPECT_FALSE(Exists(Folder(6, 17, 0, id))) << mode;
  }
}

TEST_P(SyncCopy, AMountedFolderMirrorsStoresAndDeletionsAndServesFetches) {
  // Configured without its closing separator: read as if it had one.
  SetParameters({{"CENTRALFILESTORAGE", "2"}, {"FILESTORAGEPATH", Central()}});
  WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
  auto a = NewAttachment();
  a->InsertAttachments(6, 17, Arr({Arr({Variant(2), Variant(Folder(2, 3, 0, 12)), Variant("12_terms.doc"), Variant(0),
                                        Variant::Null()})}));
  EXPECT_EQ(ReadFile(CentralFolder(2, 1) + "1_terms.doc"), "terms");
  EXPECT_FALSE(Exists(Dir() + "/centralQuor"));

  // A file just stored is current: changing the central copy does not bring it back.
  WriteFile(CentralFolder(2, 1) + "1_terms.doc", "changed centrally");
  // The local file was written after the central change, so SyncFile keeps "terms".
  a->SyncFile(6, 17, 1, "1_terms.doc", Variant(2), Variant::Missing());
  EXPECT_EQ(ReadFile(Folder(6, 17, 2, 1) + "1_terms.doc"), "terms");
  // An outdated local copy is fetched; so is a missing one.
  Age(Folder(6, 17, 2, 1) + "1_terms.doc", 3600);
  a->SyncFile(6, 17, 1, "1_terms.doc", Variant(2), Variant::Missing());
  EXPECT_EQ(ReadFile(Folder(6, 17, 2, 1) + "1_terms.doc"), "changed centrally");
  std::filesystem::remove_all(Folder(6, 17, 2, 1));
  a->SyncFile(6, 17, 1, "1_terms.doc", Variant(2), Variant::Missing());
  EXPECT_EQ(ReadFile(Folder(6, 17, 2, 1) + "1_terms.doc"), "changed centrally");
  // A creation date given by the caller counts instead of the row's.
  WriteFile(CentralFolder(2, 1) + "1_terms.doc", "third");
  // The given creation date lies one day ahead, later than the local copy written just before. The
  // central "third" is then fetched although the local copy is fresh.
  a->SyncFile(6, 17, 1, "1_terms.doc", Variant(2), Variant(com::Date{com::Date::Now().value + 1}));
  EXPECT_EQ(ReadFile(Folder(6, 17, 2, 1) + "1_terms.doc"), "third");

  a->DeleteDocument(6, 17, Variant::Missing());
  // The calls cast no vote: their transaction, and with it the deletion of the files, ends with the object.
  EXPECT_TRUE(Exists(CentralFolder(2, 1)));
  a.reset();
  EXPECT_FALSE(Exists(CentralFolder(2, 1)));
  // Only the identifier's folder goes; the line folder 2 above it stays.
  EXPECT_TRUE(Exists(Central() + "/Quor/FILESTORAGE/USERDATA/Contract/17/2"));
}

TEST_P(SyncCopy, AStorageKindThatIsNotANumberFailsTheFetch) {
  const int32_t id = Seed(6, 17, 0, "terms.doc", "", "", 0, true);
  SetParameters({{"CENTRALFILESTORAGE", "network"}});
  com::Error e = Caught(
      [&] { NewAttachment()->SyncFile(6, 17, id, std::to_string(id) + "_terms.doc", Variant::Missing(), Variant::Missing()); });
  // A non-numeric CENTRALFILESTORAGE makes SyncFile throw error 13, traced with a METHOD entry
  // naming SyncFile.
  EXPECT_EQ(e.Number(), 13);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.Attachment.SyncFile"), std::string::npos);
}

TEST_P(SyncCopy, AWholeDocumentIsCopiedWithNewIdentifiersAndTheSourcesValues) {
  const int32_t h = Seed(6, 17, 0, "terms.doc", Ago(86400), "TERMS", 1);
  const int32_t l = Seed(6, 17, 2, "line.doc", Ago(7200), "", 0);
  const int32_t missing = Seed(6, 17, 0, "gone.doc", Ago(60), "", 0, true);
  const auto sourceDates = Rows("SELECT CREATEDON FROM ATTACHMENT ORDER BY ATTACHMENTID");
  NewAttachment()->CopyDocument(6, 17, 40, Variant::Missing(), Variant::Missing());
  const auto copies = Rows(
      "SELECT ATTACHMENTID, LINEID, FILENAME, ATTACHMENTTYPECODE, INTERNAL, CREATEDON FROM ATTACHMENT WHERE HEADERID = "
      "40 ORDER BY FILENAME");
  ASSERT_EQ(copies.size(), 3u);
  // Copies are numbered after the sources, in whatever order the engine inserted them.
  auto id = [&](const std::string& row) { return std::stoi(row.substr(0, row.find('|'))); };
  // Each copy is numbered after every source, the last of which is `missing`.
  for (const auto& row : copies) EXPECT_GT(id(row), missing);
  std::map<std::string, std::string> byOwn;
  for (const auto& row : copies) {
    // Two fields are skipped, so "4|NULL|4_terms.doc|TERMS|1|date" leaves
    // "4_terms.doc|TERMS|1|date". The key is the text between the first underscore and the next
    // bar, "terms.doc".
    const std::string name = row.substr(row.find('|', row.find('|') + 1) + 1);
    byOwn[name.substr(name.find('_') + 1, name.find('|') - name.find('_') - 1)] = row;
  }
  auto expect = [&](const std::string& own, const std::string& line, const std::string& type, const std::string& flag,
                    const std::string& date) {
    const std::string& row = byOwn.at(own);
    const std::string n = std::to_string(id(row));
    // Each copy keeps its source's line, type code, internal flag and CREATEDON. Only the
    // identifier and the name prefix are new.
    EXPECT_EQ(row, n + "|" + line + "|" + n + "_" + own + "|" + type + "|" + flag + "|" + date);
  };
  expect("terms.doc", "NULL", "TERMS", "1", sourceDates[0]);
  expect("line.doc", "2", "NULL", "0", sourceDates[1]);
  expect("gone.doc", "NULL", "NULL", "0", sourceDates[2]);
  const int32_t terms = id(byOwn.at("terms.doc")), line = id(byOwn.at("line.doc")), gone = id(byOwn.at("gone.doc"));
  EXPECT_EQ(ReadFile(Folder(6, 40, 0, terms) + std::to_string(terms) + "_terms.doc"), "terms.doc");
  EXPECT_EQ(ReadFile(Folder(6, 40, 2, line) + std::to_string(line) + "_line.doc"), "line.doc");
  // The copy of gone.doc has its row but no file.
  EXPECT_FALSE(Exists(Folder(6, 40, 0, gone) + std::to_string(gone) + "_gone.doc"));
  // The three source rows under header 17 are left as they were.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ATTACHMENT WHERE HEADERID = 17"), (std::vector<std::string>{"3"}));
  (void)h;
  (void)l;
}

TEST_P(SyncCopy, OneLineIsCopiedToAnotherLine) {
  Seed(6, 17, 0, "header.doc");
  const int32_t l2 = Seed(6, 17, 2, "two.doc");
  Seed(6, 17, 3, "three.doc");
  NewAttachment()->CopyDocument(6, 17, 40, Variant(2), Variant(5));
  const auto copies = Rows("SELECT ATTACHMENTID, LINEID, FILENAME FROM ATTACHMENT WHERE HEADERID = 40");
  ASSERT_EQ(copies.size(), 1u);
  const std::string n = copies[0].substr(0, copies[0].find('|'));
  EXPECT_EQ(copies[0], n + "|5|" + n + "_two.doc");
  EXPECT_EQ(ReadFile(Folder(6, 40, 5, std::stoi(n)) + n + "_two.doc"), "two.doc");
  (void)l2;
}

TEST_P(SyncCopy, PairingFollowsTheTextOrderOfTheStoredNames) {
  // Eight padding rows push the two sources to identifiers 9 and 10. As text, "10_b.doc" sorts
  // before "9_a.doc", the reverse of their numeric order.
  for (int i = 0; i < 8; ++i) Seed(6, 99, 0, "pad.doc", "", "", 0, true);
  ASSERT_EQ(Seed(6, 17, 0, "a.doc"), 9);
  ASSERT_EQ(Seed(6, 17, 0, "b.doc"), 10);
  NewAttachment()->CopyDocument(6, 17, 40, Variant::Missing(), Variant::Missing());
  const auto copies = Rows("SELECT ATTACHMENTID, FILENAME FROM ATTACHMENT WHERE HEADERID = 40 ORDER BY ATTACHMENTID");
  ASSERT_EQ(copies.size(), 2u);
  for (const auto& row : copies) {
    const std::string n = row.substr(0, row.find('|')), name = row.substr(row.find('|') + 1);
    // Each copy holds its own source's file under its own identifier.
    EXPECT_EQ(ReadFile(Folder(6, 40, 0, std::stoi(n)) + name), name.substr(name.find('_') + 1)) << row;
    // The stored name's prefix equals the copy's own identifier.
    EXPECT_EQ(name.substr(0, name.find('_')), n);
  }
}

TEST_P(SyncCopy, ASourceWithoutAttachmentsCopiesNothing) {
  Seed(6, 18, 0, "other.doc");
  NewAttachment()->CopyDocument(6, 17, 40, Variant::Missing(), Variant::Missing());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ATTACHMENT"), (std::vector<std::string>{"1"}));
  // With no source rows, no row is added and no folder for document 40 is made.
  EXPECT_FALSE(Exists(Install() + "/Quor/FILESTORAGE/USERDATA/Contract/40"));
}

TEST_P(SyncCopy, ACopyThatFailsAtAnyStatementLeavesTheTableUnchanged) {
  const uint64_t n = zeqo::test::FaultSweep(
      ConnectionString(),
      [&] {
        ContractHeader(17);
        ContractHeader(40);
        Seed(6, 17, 0, "a.doc");
        Seed(6, 17, 2, "b.doc");
      },
      [&] { NewAttachment()->CopyDocument(6, 17, 40, Variant::Missing(), Variant::Missing()); });
  // The returned count is expected to exceed four.
  EXPECT_GT(n, 4u);
}

ZEQO_INSTANTIATE_DATABASE_TEST(SyncCopy);

}  // namespace
}  // namespace attachment_test
