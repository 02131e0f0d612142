// One SMTP conversation through libcurl: the header lines, the MIME structure (curl_mime_*), the envelope
// and, for a relay, STARTTLS and the login.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <memory>

#include "CurlLibrary.h"
#include "HeaderText.h"
#include "Transport.h"
#include "cdo/Message.h"

namespace cdo::detail {

using curllib::Curl;
using curllib::Load;

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { Curl().curl_easy_cleanup(c); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { Curl().curl_mime_free(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { Curl().curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

[[noreturn]] void Fail(int32_t number, const std::string& text) { com::Raise(number, kSource, text); }

void Check(CURLcode rc, const char* what) {
  if (rc != CURLE_OK)
    Fail(err::SendFailed, std::string("Cannot prepare the message (") + what + "): " + Curl().curl_easy_strerror(rc));
}

void Append(List& list, const std::string& line) {
  curl_slist* l = Curl().curl_slist_append(list.get(), line.c_str());
  if (!l) Fail(err::SendFailed, "Cannot prepare the message: out of memory");
  list.release();
  list.reset(l);
}

// A part whose data libcurl copies, base64-encoded, with its content type and, for an attachment, its own
// Content-Disposition line (so that libcurl writes no file name of its own).
void AddPart(curl_mime* mime, const std::string& data, const char* type, const std::string& disposition,
             std::vector<List>& keep) {
  curl_mimepart* part = Curl().curl_mime_addpart(mime);
  if (!part) Fail(err::SendFailed, "Cannot prepare the message: out of memory");
  Check(Curl().curl_mime_data(part, data.data(), data.size()), "part data");
  Check(Curl().curl_mime_type(part, type), "part type");
  Check(Curl().curl_mime_encoder(part, "base64"), "part encoding");
  if (!disposition.empty()) {
    List headers;
    Append(headers, disposition);
    Check(Curl().curl_mime_headers(part, headers.get(), 0), "part header");
    keep.push_back(std::move(headers));
  }
}

// The client socket of a conversation with the pickup receiver: bound first, so that its port is known.
curl_socket_t OpenBound(void* p, curlsocktype, struct curl_sockaddr* address) {
  if (address->family != AF_INET) return CURL_SOCKET_BAD;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return CURL_SOCKET_BAD;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof local;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  static_cast<std::atomic<int>*>(p)->store(ntohs(local.sin_port));
  return fd;
}

// A text that names the password never leaves the layer.
std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "(hidden)");
  return text;
}

}  // namespace

void SendOverSmtp(const MailContent& mail, const SmtpTarget& target) {
  if (!Load()) Fail(err::SendFailed, "Cannot start libcurl");
  Easy easy(Curl().curl_easy_init());
  if (!easy) Fail(err::SendFailed, "Cannot start libcurl");
  CURL* c = easy.get();

  List header;
  Append(header, DateHeader(std::time(nullptr)));
  Append(header, "From: " + mail.from);
  Append(header, "To: " + mail.to);
  Append(header, SubjectHeader(mail.subject));
  Append(header, "MIME-Version: 1.0");  // libcurl then adds none of its own

  Mime mime(Curl().curl_mime_init(c));
  if (!mime) Fail(err::SendFailed, "Cannot prepare the message: out of memory");
  std::vector<List> partHeaders;
  AddPart(mime.get(), mail.body, "text/plain; charset=UTF-8", {}, partHeaders);
  for (const auto& a : mail.attachments)
    AddPart(mime.get(), a.content, "text/plain", DispositionHeader(a.name), partHeaders);

  const std::string from = "<" + *EnvelopeAddress(mail.from) + ">";
  List rcpt;
  Append(rcpt, "<" + *EnvelopeAddress(mail.to) + ">");

  char errorText[CURL_ERROR_SIZE] = {0};
  Check(Curl().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText), "error buffer");
  Check(Curl().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "signals");
  Check(Curl().curl_easy_setopt(c, CURLOPT_URL, target.url.c_str()), "address");
  Check(Curl().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp"), "protocol");
  Check(Curl().curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str()), "sender");
  Check(Curl().curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get()), "receiver");
  Check(Curl().curl_easy_setopt(c, CURLOPT_HTTPHEADER, header.get()), "header");
  Check(Curl().curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get()), "body");
  Check(Curl().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L), "time-out");
  Check(Curl().curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 120L), "time-out");
  Check(Curl().curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L), "time-out");
  Check(Curl().curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L), "time-out");
  if (target.localPort) {
    Check(Curl().curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &OpenBound), "socket");
    Check(Curl().curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, target.localPort), "socket");
  } else {
    // STARTTLS whenever the relay offers it; a login is only ever sent over TLS.
    Check(Curl().curl_easy_setopt(c, CURLOPT_USE_SSL, target.user.empty() ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL)),
          "TLS");
    if (!target.caFile.empty()) Check(Curl().curl_easy_setopt(c, CURLOPT_CAINFO, target.caFile.c_str()), "TLS");
    if (!target.user.empty()) {
      Check(Curl().curl_easy_setopt(c, CURLOPT_USERNAME, target.user.c_str()), "login");
      Check(Curl().curl_easy_setopt(c, CURLOPT_PASSWORD, target.password.c_str()), "login");
    }
  }

  CURLcode rc = Curl().curl_easy_perform(c);
  if (rc == CURLE_OK) return;
  std::string why = WithoutSecret(errorText[0] ? errorText : Curl().curl_easy_strerror(rc), target.password);
  if (rc == CURLE_LOGIN_DENIED)
    Fail(err::LoginRefused, "The mail server refused the login of the user \"" + target.user + "\": " + why);
  if (rc == CURLE_USE_SSL_FAILED)
    Fail(err::SendFailed, "The mail server offers no STARTTLS, and a login is sent only over TLS: " + why);
  Fail(err::SendFailed, "The mail server did not take the message: " + why);
}

void SendToRelay(const MailContent& mail, const TransportSettings& s) {
  SmtpTarget t;
  t.url = "smtp://" + s.server + ":" + std::to_string(s.port);
  t.user = s.user;
  t.password = s.password;
  t.caFile = s.caFile;
  try {
    SendOverSmtp(mail, t);
  } catch (const com::Error& e) {
    // Name the relay, as the administrator configured it.
    com::Raise(e.Number(), e.Source(),
               WithoutSecret(e.Description(), s.password) + " (relay " + s.server + ":" + std::to_string(s.port) + ")");
  }
}

}  // namespace cdo::detail
