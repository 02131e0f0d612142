// The transport entries of the configuration's site-wide "MAIL" section (docs/configuration.md).
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Transport.h"
#include "cdo/Message.h"
#include "com/Registry.h"

namespace cdo::detail {

namespace {

using com::Variant;

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

[[noreturn]] void NotConfigured(const std::string& why) {
  com::Raise(err::NotConfigured, kSource, "The mail transport is not configured: " + why);
}

// Accepts names, IPv4 addresses and bracketed IPv6 addresses such as "[::1]". An empty name, or
// one with spaces, "/" or "@", is refused before it is put into the relay URL.
bool ValidHost(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') return false;
  return true;
}

}  // namespace

TransportSettings ReadTransportSettings() {
  com::ObjectPtr config = com::CreateObject("Vylenor.Configuration");
  // An absent entry, a Null entry and an empty entry all read as "".
  auto get = [&](const char* key) {
    Variant section("MAIL"), name(key);
    std::vector<Variant> args{section, name};
    Variant v = com::CallMethod(config, "GetConfigValue", args);
    return v.IsEmpty() || v.IsNull() ? std::string() : v.ToString();
  };
  TransportSettings s;
  // Compared in lower case, so "SMTP" matches. An empty entry fails at the "smtp" check.
  const std::string kind = Lower(get("TRANSPORT"));
  if (kind == "pickup") {
    s.kind = TransportSettings::Kind::Pickup;
    std::filesystem::path dir = get("PICKUPDIRECTORY");
    if (dir.empty()) NotConfigured("the entry \"PICKUPDIRECTORY\" of the section \"MAIL\" is empty");
    // A relative folder is taken under the install directory and then normalised. For example,
    // "mail/../pickup" becomes "<install>/pickup".
    if (dir.is_relative()) {
      std::string install = com::CallMethod(config, "InstallDirectory").ToString();
      dir = std::filesystem::path(install) / dir;
    }
    s.pickupDirectory = dir.lexically_normal().string();
    return s;
  }
  if (kind != "smtp") NotConfigured("the entry \"TRANSPORT\" of the section \"MAIL\" must be \"smtp\" or \"pickup\"");
  s.server = get("SMTPSERVER");
  if (!ValidHost(s.server)) NotConfigured("the entry \"SMTPSERVER\" of the section \"MAIL\" names no host");
  const std::string port = get("SMTPPORT");
  if (!port.empty()) {
    // At most five digits keeps stol from overflowing. The range test then refuses "0" and
    // "99999".
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      NotConfigured("the entry \"SMTPPORT\" of the section \"MAIL\" is not a port number");
    s.port = std::stol(port);
    if (s.port < 1 || s.port > 65535)
      NotConfigured("the entry \"SMTPPORT\" of the section \"MAIL\" is not a port number");
  }
  // Port 465 is TLS from the first byte (RFC 8314) unless the entry says otherwise.
  const std::string tls = Lower(get("SMTPTLS"));
  // The port has already been read at this point, so SMTPPORT 465 with no SMTPTLS entry means
  // implicit TLS.
  if (tls.empty()) s.implicitTls = s.port == 465;
  else if (tls == "implicit" || tls == "starttls") s.implicitTls = tls == "implicit";
  else NotConfigured("the entry \"SMTPTLS\" of the section \"MAIL\" must be \"starttls\" or \"implicit\"");
  const std::string timeout = get("SMTPTIMEOUT");
  if (!timeout.empty()) {
    // Four digits at most before stol, then 1 to 3600. For example, "0" and "5000" are refused.
    if (timeout.size() > 4 ||
        !std::all_of(timeout.begin(), timeout.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        std::stol(timeout) < 1 || std::stol(timeout) > 3600)
      NotConfigured("the entry \"SMTPTIMEOUT\" of the section \"MAIL\" is not a number of seconds from 1 to 3600");
    s.connectSeconds = std::stol(timeout);
  }
  // Not checked. An empty user means Send makes no login.
  s.user = get("SMTPUSER");
  s.password = get("SMTPPASSWORD");
  s.caFile = get("SMTPCAFILE");
  return s;
}

}  // namespace cdo::detail
