#pragma once
// CDO.Message: one mail with a UTF-8 plain-text body and file attachments, handed to the transport that the
// configuration names (an SMTP relay or a pickup folder; see docs/mail.md). The MIME structure is libcurl's.
#include <cstdint>
#include <memory>
#include <string>

#include "com/Dispatch.h"

namespace cdo {

// Errors of the mail layer (source "CDO.Message").
namespace err {
// A receiver, sender or subject that would break the header (a line break, a control character), a missing
// receiver or sender, or an address that is not one.
constexpr int32_t BadHeader = static_cast<int32_t>(0x80044F01);
// An attachment whose file name is refused or whose file cannot be read.
constexpr int32_t BadAttachment = static_cast<int32_t>(0x80044F02);
// No usable transport in the configuration's "MAIL" section.
constexpr int32_t NotConfigured = static_cast<int32_t>(0x80044F03);
// The relay or the pickup folder did not take the message.
constexpr int32_t SendFailed = static_cast<int32_t>(0x80044F04);
// The relay refused the configured login (the text names the user, never the password).
constexpr int32_t LoginRefused = static_cast<int32_t>(0x80044F05);
}  // namespace err

constexpr const char* kSource = "CDO.Message";

class Message : public com::Object {
 public:
  Message();
  ~Message() override;
  static std::shared_ptr<Message> New();

  // Addresses and subject. A value holding CR, LF (or, in an address, any control character) is refused
  // with err::BadHeader and leaves the property unchanged.
  const std::string& From() const;
  void SetFrom(const std::string& address);
  const std::string& To() const;
  void SetTo(const std::string& address);
  const std::string& Subject() const;
  void SetSubject(const std::string& subject);
  // The plain-text body, UTF-8; sent base64-encoded as the first part.
  const std::string& TextBody() const;
  void SetTextBody(const std::string& text);

  // Reads the file now and adds it as the next attachment, named after the text behind the path's last "\"
  // or "/". A name that is empty, "." or "..", or that holds a control character, and a file that cannot be
  // read, fail with err::BadAttachment before anything is added.
  void AddAttachment(const std::string& path);

  // Hands the message to the configured transport: err::BadHeader without a receiver or sender,
  // err::NotConfigured, err::SendFailed, err::LoginRefused.
  void Send();

  const char* ClassName() const override { return kSource; }
  const com::DispatchTable* Dispatch() const override;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};

}  // namespace cdo
