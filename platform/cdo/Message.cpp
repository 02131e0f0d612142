/*
 * Implements the scriptable CDO.Message object, with all state in the Data block behind d_.
 * Setters check each header value as it is stored, and AddAttachment reads the whole file into
 * memory at once. Send checks both addresses, reads the transport settings and renders the message
 * once. It then hands the bytes to the pickup folder or the relay. The factory is registered
 * during static initialisation, and the dispatch table maps the scripting names to these methods.
 */
#include "cdo/Message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "MailAddress.h"
#include "MailContent.h"
#include "Transport.h"
#include "com/Registry.h"

namespace cdo {

namespace {

bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The text behind the last "\" or "/" of a path.
std::string FileNameOf(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Raises and never returns, so callers continue only when the check passed.
[[noreturn]] void BadHeader(const std::string& text) { com::Raise(err::BadHeader, kSource, text); }

// Empty is allowed (the message is not complete until Send); anything else must be exactly one mail address.
void CheckAddress(const std::string& address, const char* role) {
  if (address.empty()) return;
  // Controls are tested first so the error names a line break rather than a malformed address.
  if (HasControl(address)) BadHeader(std::string("The ") + role + " address holds a line break or a control character");
  if (!detail::ParseAddress(address)) BadHeader(std::string("The ") + role + " \"" + address + "\" is not a mail address");
}

// Runs during static initialisation, so "CDO.Message" can be created by name through the registry.
const bool registered = [] {
  com::RegisterFactory("CDO.Message", [] { return com::ObjectPtr(Message::New()); });
  return true;
}();

}  // namespace

// The content handed whole to RenderMessage at Send.
struct Message::Data {
  detail::MailContent mail;
};

Message::Message() : d_(std::make_unique<Data>()) {}
Message::~Message() = default;
std::shared_ptr<Message> Message::New() { return std::make_shared<Message>(); }

const std::string& Message::From() const { return d_->mail.from; }
void Message::SetFrom(const std::string& address) {
  CheckAddress(address, "sender");
  d_->mail.from = address;
}
const std::string& Message::To() const { return d_->mail.to; }
void Message::SetTo(const std::string& address) {
  CheckAddress(address, "receiver");
  d_->mail.to = address;
}
const std::string& Message::Subject() const { return d_->mail.subject; }
void Message::SetSubject(const std::string& subject) {
  // An embedded NUL is refused along with CR and LF; the three-character string makes
  // find_first_of include it.
  if (subject.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) BadHeader("The subject holds a line break");
  d_->mail.subject = subject;
}
const std::string& Message::TextBody() const { return d_->mail.body; }
// The body is not checked here; RenderMessage carries it base64-encoded.
void Message::SetTextBody(const std::string& text) { d_->mail.body = text; }

void Message::AddAttachment(const std::string& path) {
  const std::string name = FileNameOf(path);
  // Checked before opening, so "dir/" (an empty name) or ".." fails without touching the file
  // system.
  if (name.empty() || name == "." || name == ".." || HasControl(name))
    com::Raise(err::BadAttachment, kSource,
               "The attachment's file name is empty, \".\" or \"..\", or holds a control character");
  std::string content;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // One chained error: open's errno, then fstat's errno, then EISDIR for anything not a regular
  // file, so folders, pipes and devices are refused.
  int error = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
  char chunk[65536];
  // Reads until end of file, retrying on EINTR; any other failure keeps its errno for the message.
  while (!error) {
    ssize_t k = ::read(fd, chunk, sizeof chunk);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) error = errno;
    if (k <= 0) break;
    content.append(chunk, size_t(k));
  }
  // The descriptor is closed on every path before a possible Raise.
  if (fd >= 0) ::close(fd);
  if (error)
    com::Raise(err::BadAttachment, kSource, "Cannot read the attachment \"" + name + "\": " + std::strerror(error));
  // Only the file name is kept, not the path; the same file added twice goes as two parts.
  d_->mail.attachments.push_back({name, std::move(content)});
}

void Message::Send() {
  // The receiver is checked first, so a message lacking both addresses reports the missing
  // receiver.
  if (d_->mail.to.empty()) BadHeader("The message has no receiver");
  if (d_->mail.from.empty()) BadHeader("The message has no sender");
  // The settings are read on each Send, not when the object is made.
  const detail::TransportSettings settings = detail::ReadTransportSettings();
  // Composed once: a relay and the pickup folder get the same bytes.
  const std::string message = detail::RenderMessage(d_->mail, std::time(nullptr));
  // Every kind other than Pickup goes to the relay, with the sender and receiver texts as stored.
  if (settings.kind == detail::TransportSettings::Kind::Pickup)
    detail::WriteToPickup(message, settings.pickupDirectory);
  else detail::SendToRelay(message, d_->mail.from, d_->mail.to, settings);
}

const com::DispatchTable* Message::Dispatch() const {
  // Built once on the first call and shared by every instance.
  static const com::DispatchTable t = com::DispatchBuilder<Message>()
                                          .Get("From", &Message::From)
                                          .Put("From", &Message::SetFrom)
                                          .Get("To", &Message::To)
                                          .Put("To", &Message::SetTo)
                                          .Get("Subject", &Message::Subject)
                                          .Put("Subject", &Message::SetSubject)
                                          .Get("TextBody", &Message::TextBody)
                                          .Put("TextBody", &Message::SetTextBody)
                                          .Method("AddAttachment", &Message::AddAttachment)
                                          .Method("Send", &Message::Send)
                                          .Build();
  return &t;
}

}  // namespace cdo
