/*
 * Starts a real SMTP server under python3 for one test and reads back what it stored, and runs a
 * Python mail parser on a stored file, returning its JSON. The constructor makes a private
 * temporary folder, spawns the server with that folder and the chosen options, and takes the first
 * line the child prints as its port. The child's stdin stays a pipe that is never written; the
 * destructor closes it to stop the server, then reaps the child and deletes the folder. Every read
 * from a child is bounded by a 60-second poll guard.
 */
#include "SmtpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace mailtest {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
// Only there so that a broken server fails the test instead of hanging it.
constexpr int kGuardMs = 60'000;

// The interpreter path becomes argv[0] ahead of the given arguments. `out` always becomes the
// child's stdout; `in` becomes its stdin only when it is not negative, so with -1 the child keeps
// the test's own stdin. posix_spawn returns its error code instead of setting errno.
pid_t Spawn(const std::vector<std::string>& args, int in, int out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  std::vector<std::string> all{kPython};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, kPython, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error(std::string("cannot start python3: ") + std::strerror(rc));
  return pid;
}

// Everything the descriptor delivers until the first newline (once) or its end.
std::string ReadFrom(int fd, bool lineOnly) {
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) or a poll error (-1) throws, so a silent child fails the test instead of
    // blocking it.
    if (::poll(&p, 1, kGuardMs) <= 0) throw std::runtime_error("no answer from python3");
    char buf[65536];
    ssize_t k = ::read(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    // End of file (0) or a read error returns whatever has been gathered, which may be empty.
    if (k <= 0) return out;
    out.append(buf, size_t(k));
    // The chunk may hold more than the first line, and all of it is returned. The constructor's
    // atoi stops at the newline, so "41234\n" gives port 41234.
    if (lineOnly && out.find('\n') != std::string::npos) return out;
  }
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A child ended by a signal has no exit code and is reported as 128, which callers treat as a
  // failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

SmtpServer::SmtpServer(const SmtpOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string base = (fs::temp_directory_path() / "zeqo-smtp-XXXXXX").string();
  if (!::mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = base;
  std::vector<std::string> args{ZEQO_SMTP_SERVER, folder_};
  if (options.tls) args.push_back("--tls");
  if (options.implicitTls) args.push_back("--implicit-tls");
  if (!options.user.empty()) {
    args.insert(args.end(), {"--user", options.user, "--password", options.password});
  }
  for (auto& r : options.refuse) args.insert(args.end(), {"--refuse", r});
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's ends of the pipes out of the child. If the child inherited in[1],
  // it would hold its own stdin open and never see it close.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = Spawn(args, in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  std::string line = ReadFrom(out[0], true);
  ::close(out[0]);
  // If the server prints no number, or dies and ReadFrom returns "", atoi gives 0 and the start is
  // reported as failed, with that line in the message.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the SMTP server did not start: " + line);
}

SmtpServer::~SmtpServer() {
  if (in_ >= 0) ::close(in_);  // the server stops when its input closes
  if (pid_ > 0) Wait(pid_);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(folder_, ec);
}

std::vector<Received> SmtpServer::Messages() const {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder_))
    if (e.path().extension() == ".eml") names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::vector<Received> out;
  for (auto& n : names) {
    // Each .eml has a sibling file with the same stem and a .json extension, holding the envelope
    // sender, the receivers and the login.
    auto meta = nlohmann::json::parse(ReadFile(fs::path(n).replace_extension(".json").string()));
    out.push_back({meta["from"], meta["to"].get<std::vector<std::string>>(), meta["login"], n, ReadFile(n)});
  }
  return out;
}

nlohmann::json ParseMail(const std::string& path) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = Spawn({ZEQO_PARSE_MAIL, path}, -1, out[1]);
  ::close(out[1]);
  // The output is read to its end before Wait, so a parser with large output cannot block on a
  // full pipe while the parent waits for it.
  std::string text = ReadFrom(out[0], false);
  ::close(out[0]);
  if (Wait(pid) != 0) throw std::runtime_error("parse_mail.py failed on " + path);
  return nlohmann::json::parse(text);
}

}  // namespace mailtest
