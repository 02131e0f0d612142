// Links planted in the storage tree and in the central folder, against every member that writes, reads or deletes
// there: each is refused with 52, nothing outside is written, read in or deleted, and the rows stay as they were.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "AttachmentFixture.h"
#include "com/Registry.h"

namespace attachment_test {
namespace {

namespace fs = std::filesystem;
using com::Variant;

// Each case starts from Fresh, plants one link with a Plant, then runs one member. The identifiers
// Fresh stores are read later, when the plants and calls run.
class Links : public AttachmentTest {
 protected:
  std::string Outside() const { return Dir() + "/outside"; }
  // Fresh sets this as FILESTORAGEPATH, so in mode 2 it is the root of the mirrored tree.
  std::string Central() const { return Dir() + "/central"; }
  // The document folder of a contract under either root. For example, Tree(Install(), 17) ends in
  // "/Quor/FILESTORAGE/USERDATA/Contract/17". The local and central trees share this layout, so
  // one helper serves both.
  std::string Tree(const std::string& root, int32_t header) const {
    return root + "/Quor/FILESTORAGE/USERDATA/Contract/" + std::to_string(header);
  }
  // Every regular file below root, links not followed, with its content.
  static std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> out;
    // With the error_code, a root that cannot be read gives an empty or partial map instead of
    // throwing. Iteration stops at the first error.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (fs::is_regular_file(it->symlink_status())) out[fs::relative(it->path(), root).string()] = ReadFile(it->path());
    return out;
  }
  // Empty tables and trees; contract 17 with one stored attachment and contract 18 with one, each mirrored in
  // the central folder (mode 2); a quotation file to copy in; a secret outside.
  void Fresh() {
    Exec("DELETE FROM ATTACHMENT");
    // remove_all deletes links, not what they point at. Clearing Outside() last also drops the
    // previous case's "moved" folder, so a fixed target name can be reused.
    for (const auto& d : {Install() + "/Quor", Central(), Outside()}) fs::remove_all(d);
    SetParameters({{"CENTRALFILESTORAGE", "2"}, {"FILESTORAGEPATH", Central() + "/"}});
    stored_ = Seed(6, 17, 0, "doc.txt");
    source_ = Seed(6, 18, 0, "src.txt");
    synced_ = Seed(6, 17, 0, "sync.txt", "", "", 0, true);  // its file only in the central folder
    for (auto [header, id, name] : {std::tuple{17, stored_, std::string("doc.txt")}, {18, source_, "src.txt"},
                                    {17, synced_, "sync.txt"}}) {
      const std::string rel = "/0/" + std::to_string(id) + "/" + std::to_string(id) + "_" + name;
      WriteFile(Tree(Central(), header) + rel, name);
    }
    WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
    WriteFile(Outside() + "/secret.txt", "secret");
    // The identifier the next attachment gets.
    const int32_t probe = Seed(6, 99, 0, "probe", "", "", 0, true);
    Exec("DELETE FROM ATTACHMENT WHERE ATTACHMENTID = " + std::to_string(probe));
    next_ = probe + 1;
  }
  // The folder at path goes outside (to Outside()/moved, what the link will reach) and a link takes its place.
  void LinkOut(const std::string& path) {
    // The folder is created first so that rename has something to move, even for contract 19 or
    // the not-yet-made attachment folder. Whatever it held ends up in Outside()/moved, which
    // belongs to the outside snapshot and must come through unchanged.
    fs::create_directories(path);
    fs::create_directories(Outside());
    fs::rename(path, Outside() + "/moved");
    // A failing ASSERT in this void helper only returns from the helper; the case still runs and
    // reports its own expectations.
    ASSERT_EQ(::symlink((Outside() + "/moved").c_str(), path.c_str()), 0) << path;
  }
  void LinkFile(const std::string& path) {
    fs::remove(path);
    ASSERT_EQ(::symlink((Outside() + "/secret.txt").c_str(), path.c_str()), 0) << path;
  }
  // The posted request must be in place before Upload, which reads one part named up.txt with the
  // content "up".
  void Post() {
    const std::string path = Dir() + "/request";
    WriteFile(path, "--b\r\nContent-Disposition: form-data; name=\"TXT_ATTACHFILE\"; filename=\"up.txt\"\r\n\r\nup\r\n--b--\r\n");
    com::CallMethod(com::CreateObject("VylLibrary.Upload"), "SetRequest",
                    {Variant("multipart/form-data; boundary=b"), Variant(path)});
  }
  int32_t stored_ = 0, source_ = 0, synced_ = 0, next_ = 0;
};

TEST_P(Links, EveryMemberRefusesALinkAndTouchesNothingOutside) {
  using Plant = std::function<void()>;
  using Call = std::function<void()>;
  // Copies go to contract 19, which holds no attachment yet.
  auto documentFolder = [&](int32_t h) -> Plant { return [&, h] { LinkOut(Tree(Install(), h)); }; };
  auto lineFolder = [&](int32_t h) -> Plant { return [&, h] { LinkOut(Tree(Install(), h) + "/0"); }; };
  auto newFolder = [&](int32_t h) -> Plant {
    return [&, h] { LinkOut(Tree(Install(), h) + "/0/" + std::to_string(next_)); };
  };
  auto centralDocument = [&](int32_t h) -> Plant { return [&, h] { LinkOut(Tree(Central(), h)); }; };
  const Plant storedFolder = [&] { LinkOut(Tree(Install(), 17) + "/0/" + std::to_string(stored_)); };
  const Plant syncedFolder = [&] { LinkOut(Tree(Install(), 17) + "/0/" + std::to_string(synced_)); };
  const Plant centralRoot = [&] { LinkOut(Central() + "/Quor"); };
  const Plant sourceDocument = [&] { LinkOut(Tree(Install(), 18)); };
  const Plant sourceFile = [&] {
    SetParameters({{"CENTRALFILESTORAGE", "0"}});  // else the fetch of the source replaces the link first
    LinkFile(Folder(6, 18, 0, source_) + std::to_string(source_) + "_src.txt");
  };
  const Plant rowSourceFile = [&] { LinkFile(Folder(2, 3, 0, 12) + "12_terms.doc"); };
  // Moves the quotation line folder out, so the 12_terms.doc that insert reads now lies behind a
  // link.
  const Plant rowSourceFolder = [&] { LinkOut(Install() + "/Quor/FILESTORAGE/USERDATA/Quotation/3/0/12"); };

  const Call insert = [&] {
    NewAttachment()->InsertAttachments(
        6, 17, Arr({Arr({Variant::Null(), Variant(Folder(2, 3, 0, 12)), Variant("12_terms.doc"), Variant(0), Variant::Null()})}));
  };
  const Call upload = [&] {
    Post();
    NewAttachment()->Upload(6, 17, Install(), Variant::Missing(), Variant::Missing());
  };
  const Call copy = [&] { NewAttachment()->CopyDocument(6, 18, 19, Variant::Missing(), Variant::Missing()); };
  // Only stored_ is deleted, so storedFolder is the attachment folder that matters here.
  const Call deleteBatch = [&] {
    NewAttachment()->DeleteBatch(6, 17, Arr({Variant(stored_)}), Variant::Missing());
  };
  const Call deleteDocument = [&] { NewAttachment()->DeleteDocument(6, 17, Variant::Missing()); };
  // The name passed is the stored name, <id>_sync.txt, which Hostile shows must match the row.
  const Call sync = [&] {
    NewAttachment()->SyncFile(6, 17, synced_, std::to_string(synced_) + "_sync.txt", Variant::Missing(),
                              Variant::Missing());
  };

  const struct {
    const char* place;
    Plant plant;
    const char* member;
    Call call;
  } cases[] = {
      {"document folder", documentFolder(17), "InsertAttachments", insert},
      {"document folder", documentFolder(17), "Upload", upload},
      {"document folder", documentFolder(19), "CopyDocument", copy},
      {"document folder", documentFolder(17), "DeleteBatch", deleteBatch},
      {"document folder", documentFolder(17), "DeleteDocument", deleteDocument},
      {"document folder", documentFolder(17), "SyncFile", sync},
      {"line folder", lineFolder(17), "InsertAttachments", insert},
      {"line folder", lineFolder(17), "Upload", upload},
      {"line folder", lineFolder(19), "CopyDocument", copy},
      {"line folder", lineFolder(17), "DeleteBatch", deleteBatch},
      {"line folder", lineFolder(17), "DeleteDocument", deleteDocument},
      {"line folder", lineFolder(17), "SyncFile", sync},
      {"attachment folder", newFolder(17), "InsertAttachments", insert},
      {"attachment folder", newFolder(17), "Upload", upload},
      {"attachment folder", newFolder(19), "CopyDocument", copy},
      {"attachment folder", storedFolder, "DeleteBatch", deleteBatch},
      {"attachment folder", storedFolder, "DeleteDocument", deleteDocument},
      {"attachment folder", syncedFolder, "SyncFile", sync},
      {"central document folder", centralDocument(17), "InsertAttachments", insert},
      {"central document folder", centralDocument(17), "Upload", upload},
      {"central document folder", centralDocument(19), "CopyDocument", copy},
      {"central document folder", centralDocument(17), "DeleteBatch", deleteBatch},
      {"central document folder", centralDocument(17), "DeleteDocument", deleteDocument},
      {"central document folder", centralDocument(17), "SyncFile", sync},
      {"central root's Quor", centralRoot, "InsertAttachments", insert},
      {"central root's Quor", centralRoot, "SyncFile", sync},
      {"central file", [&] { LinkFile(Tree(Central(), 17) + "/0/" + std::to_string(synced_) + "/" +
                                      std::to_string(synced_) + "_sync.txt"); },
       "SyncFile", sync},
      {"source document folder", sourceDocument, "CopyDocument", copy},
      {"source file", sourceFile, "CopyDocument", copy},
      {"copy row's source file", rowSourceFile, "InsertAttachments", insert},
      {"copy row's source folder", rowSourceFolder, "InsertAttachments", insert},
  };
  // Fresh runs per case, so a link from one case never meets another case's member.
  for (const auto& c : cases) {
    const std::string what = std::string(c.member) + " with a link at the " + c.place;
    Fresh();
    c.plant();
    // The snapshots are taken after planting, so what the plant moved outside is part of the
    // baseline.
    const auto rows = Rows("SELECT ATTACHMENTID, OBJECTTYPE, HEADERID, FILENAME FROM ATTACHMENT ORDER BY ATTACHMENTID");
    const auto outside = Files(Outside());
    com::Error e = Caught(c.call);
    EXPECT_EQ(e.Number(), 52) << what << e.Description();
    EXPECT_NE(e.Description().find("is a link, which the storage never follows"), std::string::npos) << what;
    EXPECT_EQ(Rows("SELECT ATTACHMENTID, OBJECTTYPE, HEADERID, FILENAME FROM ATTACHMENT ORDER BY ATTACHMENTID"), rows)
        << what;
    EXPECT_EQ(Files(Outside()), outside) << what;  // nothing written there, nothing deleted
    // Any storage file reading "secret" would mean the outside file was copied in through the
    // link. Links themselves are skipped by Files.
    for (const auto& root : {Install(), Central()})
      for (const auto& [file, content] : Files(root)) EXPECT_NE(content, "secret") << what << ": " << file;
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(Links);

}  // namespace
}  // namespace attachment_test
