// Sixteen processes replace one user's subscriptions at once, each in a transaction of its own, round after
// round, on both engines: every call succeeds and the user ends with exactly one caller's set.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "GeneralFixture.h"
#include "ado/Diagnostics.h"

namespace general_test {
namespace {

constexpr int kProcesses = 16, kRounds = 6;

// Caller p's set: the types t of 1 to 28 with (t + p) % 3 != 0, added from type p on (so that the callers insert
// in different orders), every row flagged (p, round) so that the rows tell whose they are.
std::vector<int> TypesOf(int p) {
  std::vector<int> types;
  for (int k = 0; k < 28; ++k) {
    const int t = 1 + (p + k) % 28;
    if ((t + p) % 3 != 0) types.push_back(t);
  }
  return types;
}

std::set<std::string> SetOf(int p, int round) {
  std::set<std::string> rows;
  for (int t : TypesOf(p)) rows.insert(std::to_string(t) + "|" + std::to_string(p) + "|" + std::to_string(round));
  return rows;
}

class ConcurrentSubscriptions : public GeneralTest {};

TEST_P(ConcurrentSubscriptions, ReplacementsAtOnceLeaveExactlyOneCallersSet) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every other round starts from a user without rows, where nothing stands for the user yet.
    if (round % 2 == 0) Exec("DELETE FROM ALERTSSUBSCRIPTION");
    ado::ClosePooledSessions();  // the children open sessions of their own
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) != 0) ::_exit(3);  // all start when the parent closes its end
        int code = 0;
        try {
          auto d = com::Dictionary::New();
          for (int t : TypesOf(p)) d->Add(Variant(t), Flags(Variant(p), Variant(round)));
          InTransaction([&](ZeqoGeneral::IAlert& a) { a.InsertOrUpdateAuthorisations("u1", d, 0); });
        } catch (const com::Error& e) {
          std::fprintf(stderr, "caller %d: %s\n", p, e.Description().c_str());
          code = 1;
        } catch (...) {
          code = 2;
        }
        std::fflush(stderr);
        ::_exit(code);
      }
      ASSERT_GT(pid, 0);
      children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    int failed = 0;
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    EXPECT_EQ(failed, 0);
    const auto rows = Rows("SELECT ALERTTYPE, WEBALERT, MAILALERT FROM ALERTSSUBSCRIPTION WHERE USERID = 'u1'");
    const std::set<std::string> got(rows.begin(), rows.end());
    ASSERT_FALSE(got.empty());
    const int owner = std::stoi(rows[0].substr(rows[0].find('|') + 1));
    EXPECT_EQ(got, SetOf(owner, round)) << "the rows match none of the sets written";
    EXPECT_EQ(rows.size(), got.size());
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(ConcurrentSubscriptions);

}  // namespace
}  // namespace general_test
