#pragma once
// The transports of a message: an SMTP relay through libcurl, or a pickup folder that receives the very bytes
// an SMTP relay would (the same libcurl conversation, held with a receiver inside the process).
#include <atomic>
#include <string>

#include "MailContent.h"

namespace cdo::detail {

struct TransportSettings {
  enum class Kind { Smtp, Pickup } kind = Kind::Smtp;
  std::string pickupDirectory;  // absolute
  std::string server;
  long port = 25;
  std::string user, password, caFile;
};

// The "MAIL" section of the configuration; err::NotConfigured when it names no usable transport.
TransportSettings ReadTransportSettings();

// One SMTP conversation. With localPort set, the connection is made from a socket bound to 127.0.0.1 whose
// port is stored there before libcurl connects, so that the receiver can tell its own client from others.
struct SmtpTarget {
  std::string url;  // smtp://host:port
  std::atomic<int>* localPort = nullptr;
  std::string user, password, caFile;
};
void SendOverSmtp(const MailContent& mail, const SmtpTarget& target);

void SendToRelay(const MailContent& mail, const TransportSettings& settings);
// The message as a relay stores it: the DATA of the conversation without its dot-stuffing.
std::string RenderMessage(const MailContent& mail);
// Writes the message as one new .eml file in the folder (a temporary name first, then renamed).
void WriteToPickup(const MailContent& mail, const std::string& folder);

}  // namespace cdo::detail
