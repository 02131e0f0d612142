#pragma once
// The transports of a message: the message is composed once (GMime) and its bytes go either to an SMTP relay
// (libcurl's upload) or into the pickup folder, unchanged.
#include <ctime>
#include <string>

#include "MailContent.h"

namespace cdo::detail {

struct TransportSettings {
  enum class Kind { Smtp, Pickup } kind = Kind::Smtp;
  std::string pickupDirectory;  // absolute
  std::string server;
  long port = 25;
  bool implicitTls = false;  // TLS from the first byte (smtps), else STARTTLS when offered
  long connectSeconds = 30;  // TCP, TLS and the greeting
  std::string user, password, caFile;
};

// The "MAIL" section of the configuration; err::NotConfigured when it names no usable transport.
TransportSettings ReadTransportSettings();

// The message as bytes: RFC 5322 header (Date, From, To, Subject, Message-ID, MIME-Version) and a
// multipart/mixed body, every line ending in CRLF. The addresses must have passed ParseAddress.
std::string RenderMessage(const MailContent& mail, std::time_t when);
// 32 random hex digits (Message-ID, pickup names).
std::string RandomHex();

// The bytes to the relay, with the envelope taken from the two addresses.
void SendToRelay(const std::string& message, const std::string& from, const std::string& to,
                 const TransportSettings& settings);
// The bytes as one new .eml file in the folder (a temporary name in the folder first, then renamed). What
// writers killed while writing left there is removed first, when no other writer is at work in the folder.
void WriteToPickup(const std::string& message, const std::string& folder);

}  // namespace cdo::detail
