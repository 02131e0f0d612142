// The rendered message to an SMTP relay through libcurl's upload: the envelope, TLS (STARTTLS or from the first
// byte) and the login.
#include <algorithm>
#include <cstring>
#include <memory>

#include "CurlLibrary.h"
#include "MailAddress.h"
#include "Transport.h"
#include "cdo/Message.h"

namespace cdo::detail {

using curllib::Curl;
using curllib::Load;

namespace {

// Owns the easy handle, so it is cleaned up on every way out of Send, including the throws from
// Check and Fail. Like every libcurl call here, it goes through Curl().
struct EasyDeleter {
  void operator()(CURL* c) const { Curl().curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { Curl().curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Never returns. Every error raised in this file carries kSource as its source.
[[noreturn]] void Fail(int32_t number, const std::string& text) { com::Raise(number, kSource, text); }

// Turns a failed option into err::SendFailed that names the group of options. For example, a
// refused CA file gives "Cannot prepare the message (TLS): …" with libcurl's text.
void Check(CURLcode rc, const char* what) {
  if (rc != CURLE_OK)
    Fail(err::SendFailed, std::string("Cannot prepare the message (") + what + "): " + Curl().curl_easy_strerror(rc));
}

// curl_slist_append returns the head of the list, which for a non-empty list is the same pointer
// as before, or null with the old list intact. The old pointer is released before the reset so
// that reset does not free the list it now heads.
void Append(List& list, const std::string& line) {
  curl_slist* l = Curl().curl_slist_append(list.get(), line.c_str());
  if (!l) Fail(err::SendFailed, "Cannot prepare the message: out of memory");
  list.release();
  list.reset(l);
}

// libcurl reads the upload from here (and does the SMTP dot-stuffing itself).
struct Upload {
  // Not owned: it points at the message, which outlives curl_easy_perform.
  const std::string* data;
  // Count of bytes already handed to libcurl.
  size_t at = 0;
};
// Copies as much as fits, and returns 0 once everything has been sent, which ends the upload. For
// example, a 10000-byte message read through a 4096-byte buffer gives 4096, 4096, 1808, then 0.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* p) {
  auto* u = static_cast<Upload*>(p);
  size_t n = std::min(size * count, u->data->size() - u->at);
  std::memcpy(buffer, u->data->data() + u->at, n);
  u->at += n;
  return n;
}

// Keeps only the address that ParseAddress finds in the text and wraps it in angle brackets for
// MAIL FROM and RCPT TO.
std::string Envelope(const std::string& text) { return "<" + ParseAddress(text).value().address + ">"; }

// A text that names the password never leaves the layer.
std::string WithoutSecret(std::string text, const std::string& secret) {
  // An empty secret would be found at position 0 on every pass, so the loop would never end.
  if (secret.empty()) return text;
  for (size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "(hidden)");
  return text;
}

void Send(const std::string& message, const std::string& fromText, const std::string& toText,
          const TransportSettings& s) {
  // The library must be loaded before Curl() is used for anything.
  if (!Load()) Fail(err::SendFailed, "Cannot start libcurl");
  Easy easy(Curl().curl_easy_init());
  if (!easy) Fail(err::SendFailed, "Cannot start libcurl");
  CURL* c = easy.get();

  const char* scheme = s.implicitTls ? "smtps" : "smtp";
  const std::string url = std::string(scheme) + "://" + s.server + ":" + std::to_string(s.port);
  const std::string from = Envelope(fromText);
  List rcpt;
  Append(rcpt, Envelope(toText));
  Upload upload{&message};

  // Zero-filled so that an empty buffer can be told apart from one that libcurl filled with
  // details.
  char errorText[CURL_ERROR_SIZE] = {0};
  Check(Curl().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText), "error buffer");
  // Time-outs then work without signals.
  Check(Curl().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "signals");
  Check(Curl().curl_easy_setopt(c, CURLOPT_URL, url.c_str()), "address");
  // Only the chosen scheme is allowed for this transfer.
  Check(Curl().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme), "protocol");
  Check(Curl().curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str()), "sender");
  Check(Curl().curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get()), "receiver");
  Check(Curl().curl_easy_setopt(c, CURLOPT_UPLOAD, 1L), "body");
  Check(Curl().curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload), "body");
  Check(Curl().curl_easy_setopt(c, CURLOPT_READDATA, &upload), "body");
  Check(Curl().curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size())), "body");
  Check(Curl().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, s.connectSeconds), "time-out");
  // Besides the connect time-out, each reply may take 120 s. A transfer that stays under 1 byte
  // per second for 60 s is stopped.
  Check(Curl().curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 120L), "time-out");
  Check(Curl().curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L), "time-out");
  Check(Curl().curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L), "time-out");
  // smtp: STARTTLS whenever the relay offers it; smtps: TLS from the first byte. A login only ever goes over TLS.
  const bool tlsRequired = s.implicitTls || !s.user.empty();
  // With CURLUSESSL_ALL, a relay without STARTTLS fails with CURLE_USE_SSL_FAILED. With
  // CURLUSESSL_TRY, it continues in plain text.
  Check(Curl().curl_easy_setopt(c, CURLOPT_USE_SSL, tlsRequired ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY)), "TLS");
  // Without a CA file, libcurl's default trust store is used.
  if (!s.caFile.empty()) Check(Curl().curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.c_str()), "TLS");
  if (!s.user.empty()) {
    Check(Curl().curl_easy_setopt(c, CURLOPT_USERNAME, s.user.c_str()), "login");
    Check(Curl().curl_easy_setopt(c, CURLOPT_PASSWORD, s.password.c_str()), "login");
  }

  CURLcode rc = Curl().curl_easy_perform(c);
  if (rc == CURLE_OK) return;
  // The detailed buffer is preferred over the generic code text. The password is masked in case a
  // server or libcurl echoed it.
  std::string why = WithoutSecret(errorText[0] ? errorText : Curl().curl_easy_strerror(rc), s.password);
  if (rc == CURLE_LOGIN_DENIED)
    Fail(err::LoginRefused, "The mail server refused the login of the user \"" + s.user + "\": " + why);
  // Reached, and nothing the relay said was understood: a relay that speaks TLS the other way round. (libcurl
  // keeps no connect time when the TLS handshake fails; the peer's port is known once it answered.)
  long peerPort = 0, reply = 0;
  curl_off_t handshaken = 0;
  Curl().curl_easy_getinfo(c, CURLINFO_PRIMARY_PORT, &peerPort);
  Curl().curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  Curl().curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
  // A known peer port means TCP connected. No TLS time and no SMTP reply mean nothing was
  // understood after that.
  if (peerPort != 0 && handshaken == 0 && reply == 0) {
    // Implicit TLS sent to a plain relay: the handshake fails, or it waits until the time-out.
    if (s.implicitTls && (rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_OPERATION_TIMEDOUT))
      Fail(err::SendFailed,
           "The mail server did not answer in TLS (\"SMTPTLS\" is \"implicit\": TLS from the first byte): " + why);
    // Plain SMTP sent to an implicit-TLS port: the relay waits for a TLS hello, so no greeting
    // arrives before the time-out.
    if (rc == CURLE_OPERATION_TIMEDOUT)
      Fail(err::SendFailed,
           "The mail server sent no greeting; a relay that speaks TLS from the first byte (often on port 465) needs "
           "\"SMTPTLS\": \"implicit\": " + why);
  }
  // This only happens with CURLUSESSL_ALL, meaning a login is set or TLS is implicit.
  if (rc == CURLE_USE_SSL_FAILED)
    Fail(err::SendFailed, "The mail server offers no STARTTLS, and a login is sent only over TLS: " + why);
  Fail(err::SendFailed, "The mail server did not take the message: " + why);
}

}  // namespace

// Adds the relay as configured to every com::Error from Send, keeping its number and source, and
// masks the password once more. Other exception types pass through unchanged.
void SendToRelay(const std::string& message, const std::string& from, const std::string& to,
                 const TransportSettings& s) {
  try {
    Send(message, from, to, s);
  } catch (const com::Error& e) {
    // Name the relay, as the administrator configured it.
    com::Raise(e.Number(), e.Source(),
               WithoutSecret(e.Description(), s.password) + " (relay " + s.server + ":" + std::to_string(s.port) +
                   (s.implicitTls ? ", TLS from the first byte)" : ")"));
  }
}

}  // namespace cdo::detail
