// The FTP session calls on libcurl. One easy handle per connection keeps the control connection alive between
// calls; commands without a transfer go as quote commands on a request that transfers nothing, and transfers
// name absolute paths without changing directory, so that no call depends on the current directory.
#include "ftp/Ftp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CurlLibrary.h"

namespace ftp {

using curllib::Curl;

struct Session {
  std::string agent;
  long timeout = kDefaultTimeout;  // seconds
};

struct Connection {
  CURL* curl = nullptr;
  std::string base;  // "ftp://host:port"
  std::string user;
  std::string password;
  bool passive = false;
  long timeout = kDefaultTimeout;
  // Why the control channel went; the library would connect and log in anew at the next request.
  std::string lost;
  char error[CURL_ERROR_SIZE] = {};  // the library's text of the request's failure
  std::string reply;  // the server's last reply of the request
  // The transfer's progress: bytes moved so far and when the count last changed; stalled once it stood still
  // for the time-out.
  curl_off_t moved = 0;
  std::chrono::steady_clock::time_point movedAt;
  bool stalled = false;
  ~Connection() {
    if (curl) Curl().curl_easy_cleanup(curl);  // sends QUIT on the open control connection
  }
};

namespace {

thread_local std::string t_lastError;
thread_local bool t_loginRefused = false;

bool Fail(std::string why) {
  t_lastError = std::move(why);
  return false;
}

bool Ok() {
  t_lastError.clear();
  return true;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// An absolute path the layer accepts: begins with "/", no control character (CR or LF would end the command).
bool ValidPath(const std::string& path) { return !path.empty() && path[0] == '/' && !HasControl(path); }

// A host name or address: letters, digits, ".", "-", "_", and ":" for an address of the IPv6 form.
bool ValidHost(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
  return true;
}

std::string Encode(const std::string& segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The URL of an absolute path: "%2F" makes the path start at the server's root, each segment encoded.
std::string UrlOf(const Connection& c, const std::string& path) {
  std::string url = c.base + "/%2F";
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    url += Encode(path.substr(start, slash - start));
    if (slash < path.size()) url += '/';
    start = slash + 1;
  }
  return url;
}

// The server's replies reach the header callback line by line; the last line of a reply is "nnn text".
size_t KeepReply(char* data, size_t size, size_t n, void* connection) {
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
      std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
      line[3] == ' ')
    static_cast<Connection*>(connection)->reply = line;
  return size * n;
}

// A transfer that has begun and moves no byte for the time-out is ended. The library's own low-speed check
// averages over several seconds and ends a stalled transfer only seconds after the time-out; waits before the
// first byte and after the last one are the connection's, accept's and reply's time-outs.
int WatchProgress(void* connection, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  Connection& c = *static_cast<Connection*>(connection);
  const auto now = std::chrono::steady_clock::now();
  const curl_off_t moved = dlnow + ulnow;
  const bool done = (ultotal > 0 && ulnow >= ultotal) || (dltotal > 0 && dlnow >= dltotal);
  if (moved != c.moved || moved == 0 || done) {
    c.moved = moved;
    c.movedAt = now;
    return 0;
  }
  if (now - c.movedAt < std::chrono::seconds(c.timeout)) return 0;
  c.stalled = true;
  return 1;
}

void Prepare(Connection& c, const std::string& url) {
  CURL* h = c.curl;
  Curl().curl_easy_reset(h);  // keeps the live connection
  Curl().curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  Curl().curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  Curl().curl_easy_setopt(h, CURLOPT_USERNAME, c.user.c_str());
  Curl().curl_easy_setopt(h, CURLOPT_PASSWORD, c.password.c_str());
  Curl().curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Each wait is bounded, a transfer by its progress rather than its length (WatchProgress): a large file on a
  // slow line still goes through, a server that stopped answering fails the call.
  Curl().curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, c.timeout);
  Curl().curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, c.timeout * 1000);
  Curl().curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, c.timeout);
  Curl().curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  Curl().curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
  Curl().curl_easy_setopt(h, CURLOPT_XFERINFODATA, &c);
  Curl().curl_easy_setopt(h, CURLOPT_ERRORBUFFER, c.error);
  Curl().curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &KeepReply);
  Curl().curl_easy_setopt(h, CURLOPT_HEADERDATA, &c);
  Curl().curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  if (!c.passive) Curl().curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
}

// The library's and the server's words on the last request; rc CURLE_OK for a command the server refused.
std::string Why(const Connection& c, CURLcode rc) {
  std::string s;
  if (rc == CURLE_ABORTED_BY_CALLBACK && c.stalled) {
    s = "no data moved for " + std::to_string(c.timeout) + " s";
  } else if (rc != CURLE_OK) {
    s = c.error;
    // The library keeps the first failure text of a request; the address lookup of an active transfer records
    // one that it then works around, which says nothing of what went wrong.
    if (s.empty() || s.find("inet_ntop()") != std::string::npos) s = Curl().curl_easy_strerror(rc);
    long os = 0;
    Curl().curl_easy_getinfo(c.curl, CURLINFO_OS_ERRNO, &os);
    const std::string system = os ? std::strerror(static_cast<int>(os)) : "";
    if (!system.empty() && s.find(system) == std::string::npos) s += " (" + system + ")";
  }
  if (!c.reply.empty() && s.find(c.reply) == std::string::npos)
    s += (s.empty() ? "" : "; ") + ("the server's last reply: " + c.reply);
  if (s.empty()) s = "no reply from the server";
  // A server may echo what it was sent; the password goes nowhere but to the server.
  if (!c.password.empty())
    for (size_t at = s.find(c.password); at != std::string::npos; at = s.find(c.password, at + 6))
      s.replace(at, c.password.size(), "******");
  return s;
}

// Runs the prepared request. A control channel gone after it (the library closes it on a time-out or a lost
// connection) is remembered: the next request would log in again, unseen, on a server that just failed.
CURLcode Perform(Connection& c) {
  c.error[0] = '\0';
  c.reply.clear();
  c.moved = 0;
  c.movedAt = std::chrono::steady_clock::now();
  c.stalled = false;
  const CURLcode rc = Curl().curl_easy_perform(c.curl);
  curl_socket_t control = CURL_SOCKET_BAD;
  if (Curl().curl_easy_getinfo(c.curl, CURLINFO_ACTIVESOCKET, &control) != CURLE_OK || control == CURL_SOCKET_BAD)
    c.lost = rc != CURLE_OK ? Why(c, rc) : c.error[0] ? std::string(c.error) : "the server closed the connection";
  return rc;
}

bool Usable(const HINTERNET_CONNECTION& c) {
  if (!c || !c->curl) return Fail("no connection");
  if (!c->lost.empty()) return Fail(c->lost);
  return true;
}

// One command on the control connection; true when the server answers 2xx.
bool Command(const HINTERNET_CONNECTION& c, const std::string& verb, const std::string& path) {
  if (!Usable(c)) return false;
  if (!ValidPath(path)) return Fail("path refused");
  Prepare(*c, c->base + "/");
  Curl().curl_easy_setopt(c->curl, CURLOPT_NOBODY, 1L);
  // "*" lets the request finish when the command fails, so that its reply can be read.
  std::string cmd = "*" + verb + " " + path;
  curl_slist* quote = Curl().curl_slist_append(nullptr, cmd.c_str());
  Curl().curl_easy_setopt(c->curl, CURLOPT_QUOTE, quote);
  CURLcode rc = Perform(*c);
  Curl().curl_easy_setopt(c->curl, CURLOPT_QUOTE, nullptr);
  Curl().curl_slist_free_all(quote);
  if (rc != CURLE_OK) return Fail(Why(*c, rc));
  // The library lets a "*" command pass whose connection broke before its reply; only the reply itself counts.
  if (!c->lost.empty()) return Fail(c->lost);
  if (c->reply.empty() || c->reply[0] != '2') return Fail(Why(*c, rc));
  return Ok();
}

size_t WriteToFile(char* data, size_t size, size_t n, void* file) {
  return std::fwrite(data, size, n, static_cast<FILE*>(file)) * size;
}

}  // namespace

HINTERNET_SESSION InternetOpen(const std::string& agent, uint32_t) {
  if (!curllib::Load()) {
    Fail("the transfer library could not be initialised");
    return nullptr;
  }
  auto s = std::make_shared<Session>();
  s->agent = agent;
  Ok();
  return s;
}

void InternetSetTimeout(const HINTERNET_SESSION& session, uint32_t seconds) {
  if (session) session->timeout = seconds ? static_cast<long>(seconds) : static_cast<long>(kDefaultTimeout);
}

HINTERNET_CONNECTION InternetConnect(const HINTERNET_SESSION& session, const std::string& server, uint16_t port,
                                     const std::string& user, const std::string& password, uint32_t flags) {
  if (!session) {
    Fail("no session");
    return nullptr;
  }
  if (!ValidHost(server) || HasControl(user)) {
    Fail("server or user refused");
    return nullptr;
  }
  auto c = std::make_shared<Connection>();
  c->curl = Curl().curl_easy_init();
  if (!c->curl) {
    Fail("the transfer library could not make a handle");
    return nullptr;
  }
  const bool v6 = server.find(':') != std::string::npos;
  c->base = "ftp://" + (v6 ? "[" + server + "]" : server) + ":" + std::to_string(port ? port : 21);
  c->user = user;
  c->password = password;
  c->passive = (flags & INTERNET_FLAG_PASSIVE) != 0;
  c->timeout = session->timeout;
  t_loginRefused = false;
  // Logging in now makes a refused login or an unreachable server fail here, not at the first command.
  Prepare(*c, c->base + "/");
  Curl().curl_easy_setopt(c->curl, CURLOPT_NOBODY, 1L);
  CURLcode rc = Perform(*c);
  if (rc != CURLE_OK || !c->lost.empty()) {
    t_loginRefused = rc == CURLE_LOGIN_DENIED;
    Fail(rc != CURLE_OK ? Why(*c, rc) : c->lost);
    return nullptr;
  }
  Ok();
  return c;
}

void InternetCloseHandle(HINTERNET_CONNECTION& handle) { handle.reset(); }
void InternetCloseHandle(HINTERNET_SESSION& handle) { handle.reset(); }

bool FtpSetCurrentDirectory(const HINTERNET_CONNECTION& c, const std::string& directory) {
  return Command(c, "CWD", directory);
}
bool FtpCreateDirectory(const HINTERNET_CONNECTION& c, const std::string& directory) {
  return Command(c, "MKD", directory);
}
bool FtpDeleteFile(const HINTERNET_CONNECTION& c, const std::string& remoteFile) {
  return Command(c, "DELE", remoteFile);
}
bool FtpRemoveDirectory(const HINTERNET_CONNECTION& c, const std::string& directory) {
  return Command(c, "RMD", directory);
}

bool FtpPutFile(const HINTERNET_CONNECTION& c, const std::string& localFile, const std::string& remoteFile,
                uint32_t flags) {
  if (!Usable(c)) return false;
  if (!ValidPath(remoteFile) || remoteFile.back() == '/') return Fail("path refused");
  FILE* in = std::fopen(localFile.c_str(), "rb");
  if (!in) return Fail(std::string("local file: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(::fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(in);
    return Fail("local file: not a regular file");
  }
  Prepare(*c, UrlOf(*c, remoteFile));
  Curl().curl_easy_setopt(c->curl, CURLOPT_UPLOAD, 1L);
  Curl().curl_easy_setopt(c->curl, CURLOPT_READDATA, in);
  Curl().curl_easy_setopt(c->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
  Curl().curl_easy_setopt(c->curl, CURLOPT_TRANSFERTEXT, (flags & FTP_TRANSFER_TYPE_ASCII) ? 1L : 0L);
  CURLcode rc = Perform(*c);
  std::fclose(in);
  if (rc != CURLE_OK) return Fail(Why(*c, rc));
  return Ok();
}

bool FtpGetFile(const HINTERNET_CONNECTION& c, const std::string& remoteFile, const std::string& localFile,
                bool failIfExists, uint32_t flags) {
  if (!Usable(c)) return false;
  if (!ValidPath(remoteFile) || remoteFile.back() == '/') return Fail("path refused");
  if (failIfExists && ::access(localFile.c_str(), F_OK) == 0) return Fail("local file exists");
  const size_t slash = localFile.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : localFile.substr(0, slash + 1);
  // An unnamed file until it is whole: a process killed during the transfer leaves nothing in the folder.
  // A file system without unnamed files gets a hidden temporary name instead.
  std::string temp;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    temp = folder + ".ftp-XXXXXX";
    fd = ::mkstemp(temp.data());
  }
  if (fd < 0) return Fail(std::string("local folder: ") + std::strerror(errno));
  auto discard = [&] {
    if (!temp.empty()) ::unlink(temp.c_str());
  };
  FILE* out = ::fdopen(fd, "wb");
  if (!out) {
    ::close(fd);
    discard();
    return Fail("local file could not be written");
  }
  Prepare(*c, UrlOf(*c, remoteFile));
  Curl().curl_easy_setopt(c->curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
  Curl().curl_easy_setopt(c->curl, CURLOPT_WRITEDATA, out);
  Curl().curl_easy_setopt(c->curl, CURLOPT_TRANSFERTEXT, (flags & FTP_TRANSFER_TYPE_ASCII) ? 1L : 0L);
  CURLcode rc = Perform(*c);
  const bool written = std::fflush(out) == 0 && ::fsync(fd) == 0;
  if (rc != CURLE_OK || !written) {
    std::fclose(out);
    discard();
    return Fail(rc != CURLE_OK ? Why(*c, rc) : "local file could not be written");
  }
  if (temp.empty()) {
    // Named at once under its own name when there is none yet; over an existing file through a hidden name
    // renamed onto it, so that a reader never sees the file missing.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, localFile.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) {
        const int e = errno;
        std::fclose(out);
        return Fail(std::string("local file: ") + std::strerror(e));
      }
      for (int attempt = 0; temp.empty(); ++attempt) {
        std::string name = folder + ".ftp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          temp = std::move(name);
        } else if (errno != EEXIST || attempt > 100) {
          const int e = errno;
          std::fclose(out);
          return Fail(std::string("local file: ") + std::strerror(e));
        }
      }
    }
  }
  if (std::fclose(out) != 0) {
    discard();
    if (temp.empty()) ::unlink(localFile.c_str());
    return Fail("local file could not be written");
  }
  if (!temp.empty() && ::rename(temp.c_str(), localFile.c_str()) != 0) {
    const int e = errno;
    discard();
    return Fail(std::string("local file: ") + std::strerror(e));
  }
  return Ok();
}

bool FtpConnectionLost(const HINTERNET_CONNECTION& c) { return c && !c->lost.empty(); }

bool InternetLoginRefused() { return t_loginRefused; }

std::string LastError() { return t_lastError; }

}  // namespace ftp
