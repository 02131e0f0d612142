// What the transfer type does to a file that goes to the FTP server and comes back through SyncFile: binary
// moves every byte as it is; ASCII converts line ends both ways, so a CR LF file comes back shorter and a
// binary one damaged.
#include <filesystem>
#include <memory>
#include <string>

#include "AttachmentFixture.h"
#include "FtpServer.h"

namespace attachment_test {
namespace {

using com::Variant;

class FtpTransferType : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server_ = std::make_unique<FtpServer>(Dir() + "/ftproot");
  }
  void TearDown() override {
    server_.reset();
    AttachmentTest::TearDown();
  }
  // Stores content as attachment id of contract 17's header with the transfer type, removes the local copy
  // and fetches it back; what the server holds and what came back.
  std::pair<std::string, std::string> RoundTrip(int32_t id, const std::string& type, const std::string& content) {
    SetParameters({{"CENTRALFILESTORAGE", "3"},
                   {"FTP_SERVER_ADDRESS", "127.0.0.1"},
                   {"FTP_PORT", std::to_string(server_->Port())},
                   {"FTP_USERID", server_->User()},
                   {"FTP_PASSWORD", server_->Password()},
                   {"FTP_TRANSFERTYPE", type}});
    const std::string source = std::to_string(100 + id) + "_file.bin";
    WriteFile(Folder(2, 3, 0, 100 + id) + source, content);
    NewAttachment()->InsertAttachments(
        6, 17, Arr({Arr({Variant::Null(), Variant(Folder(2, 3, 0, 100 + id)), Variant(source), Variant(0),
                         Variant::Null()})}));
    const std::string name = std::to_string(id) + "_file.bin";
    std::filesystem::remove(Folder(6, 17, 0, id) + name);
    NewAttachment()->SyncFile(6, 17, id, name, Variant::Missing(), Variant::Missing());
    return {ReadFile(server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/" + std::to_string(id) + "/" + name),
            ReadFile(Folder(6, 17, 0, id) + name)};
  }
  std::unique_ptr<FtpServer> server_;
};

TEST_P(FtpTransferType, BinaryKeepsEveryByteAndASCIIChangesLineEnds) {
  std::string bytes;
  for (int i = 0; i < 1024; ++i) bytes += static_cast<char>(i % 256);
  std::string crlf;
  for (int i = 0; i < 100; ++i) crlf += "line of text\r\n";
  const auto lf = [](std::string s) {
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
  };

  const auto [binaryStored, binaryBack] = RoundTrip(1, "", bytes);
  EXPECT_EQ(binaryStored, bytes);
  EXPECT_EQ(binaryBack, bytes);
  EXPECT_EQ(RoundTrip(2, "", crlf).second, crlf);

  const std::string asciiBack = RoundTrip(3, "1", crlf).second;
  EXPECT_EQ(asciiBack, lf(crlf));  // one byte per line shorter
  EXPECT_EQ(asciiBack.size(), crlf.size() - 100);
  EXPECT_NE(RoundTrip(4, "1", bytes).second, bytes);
}

ZEQO_INSTANTIATE_DATABASE_TEST(FtpTransferType);

}  // namespace
}  // namespace attachment_test
