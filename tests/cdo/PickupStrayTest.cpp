// A writer of the pickup folder killed while it writes leaves its hidden temporary file; the next mail written
// there removes it, but never the file of a writer that is still at work, nor a file of any other name.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "MailFixture.h"
#include "Transport.h"

namespace mailtest {
namespace {

namespace fs = std::filesystem;

int g_toParent = -1, g_fromParent = -1;

// In the child: its write went past the file size limit, inside the temporary file; tells the parent and
// waits for it (which then kills the child). Only calls that a signal handler may make.
void Stopped(int) {
  char c = 's';
  if (::write(g_toParent, &c, 1) != 1) ::_exit(2);
  while (::read(g_fromParent, &c, 1) < 0) {
  }
  ::_exit(3);  // the parent let it go without killing it
}

class PickupStrays : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    UsePickup();
  }
  static void SendOne() {
    auto m = cdo::Message::New();
    m->SetFrom("sender@example.com");
    m->SetTo("receiver@example.com");
    m->SetSubject("Subject");
    m->SetTextBody("Body");
    m->Send();
  }
  // A child process that sends one mail and stops, alive until Kill, in the middle of writing its temporary
  // file: once `bytes` are written, its next write exceeds its file size limit.
  void StartWriter(rlim_t bytes) {
    int up[2], down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    child_ = ::fork();
    if (child_ == 0) {
      g_toParent = up[1];
      g_fromParent = down[0];
      ::signal(SIGXFSZ, &Stopped);
      const rlimit limit{bytes, bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(5);
      try {
        SendOne();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(4);  // never stopped
    }
    ::close(up[1]);
    ::close(down[0]);
    release_ = down[1];
    char c = 0;
    ASSERT_EQ(::read(up[0], &c, 1), 1) << "the writer did not stop after " << bytes << " bytes";
    ::close(up[0]);
  }
  void Kill() {
    ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ::close(release_);
  }
  std::vector<std::string> Others() const {
    std::vector<std::string> others;
    PickupFiles(&others);
    std::sort(others.begin(), others.end());
    return others;
  }
  static bool IsTemporary(const std::string& name) { return name.size() == 37 && name[0] == '.'; }

  pid_t child_ = -1;
  int release_ = -1;
};

TEST_F(PickupStrays, TheNextMailRemovesWhatAKilledWriterLeft) {
  // Names that only look like a temporary file stay, whatever their age.
  const std::vector<std::string> foreign{".0123456789abcdef0123456789abcde.tmp",    // 31 digits
                                         ".0123456789ABCDEF0123456789ABCDEF.tmp",   // upper case
                                         ".0123456789abcdef0123456789abcdef.tmp~",  // not .tmp
                                         "0123456789abcdef0123456789abcdef.tmp",    // not hidden
                                         ".0123456789abcdef0123456789abcdefx.tmp",  // 33 characters
                                         "notes.tmp"};
  fs::create_directories(PickupDir());
  for (const auto& name : foreign) std::ofstream(PickupDir() + "/" + name) << "x";
  // Killed right after it made its file, and halfway through the message.
  for (rlim_t bytes : {rlim_t(0), rlim_t(40)}) {
    SCOPED_TRACE(bytes);
    StartWriter(bytes);
    Kill();
    auto left = Others();
    ASSERT_EQ(left.size(), foreign.size() + 1);
    const size_t mails = PickupFiles().size();
    SendOne();
    EXPECT_EQ(PickupFiles().size(), mails + 1);
    auto expected = foreign;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Others(), expected);
  }
}

TEST_F(PickupStrays, AWriterStillAtWorkKeepsItsFile) {
  StartWriter(0);
  SendOne();  // meanwhile
  auto others = Others();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_TRUE(IsTemporary(others[0])) << others[0];
  EXPECT_EQ(PickupFiles().size(), 1u);
  Kill();
  SendOne();
  EXPECT_TRUE(Others().empty());
  EXPECT_EQ(PickupFiles().size(), 2u);
}

}  // namespace
}  // namespace mailtest
