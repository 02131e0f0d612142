// The message composed once with GMime and written to bytes; every transport hands on these bytes.
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "GMimeLibrary.h"
#include "MailAddress.h"
#include "MediaType.h"
#include "Transport.h"
#include "cdo/Message.h"

namespace cdo::detail {

using gmimelib::GMime;

namespace {

// Every composition failure surfaces as SendFailed with its reason.
[[noreturn]] void RenderFailed(const std::string& why) {
  com::Raise(err::SendFailed, kSource, "Cannot compose the message: " + why);
}

// GObjects released at the end of the composition.
struct Unref {
  void operator()(void* p) const {
    // A null pointer is skipped, so an empty Ref releases nothing.
    if (p) GMime().g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

template <class T>
Ref<T> Made(T* p) {
  // A null from a GMime constructor is taken as out of memory and raises before any Ref is made.
  if (!p) RenderFailed("out of memory");
  return Ref<T>(p);
}

// GMime's message, part and multipart pointers pass through this cast wherever a GMimeObject is
// expected.
GMimeObject* AsObject(void* p) { return static_cast<GMimeObject*>(p); }

// A part that carries the bytes as they are, base64-encoded.
Ref<GMimePart> Part(const std::string& data, const MediaType& type) {
  auto part = Made(GMime().g_mime_part_new_with_type(type.type.c_str(), type.subtype.c_str()));
  auto stream = Made(GMime().g_mime_stream_mem_new_with_buffer(data.data(), data.size()));
  auto content = Made(GMime().g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  GMime().g_mime_part_set_content(part.get(), content.get());
  // Every part, body included, is base64 whatever its type, so the bytes go unchanged whatever
  // they hold.
  GMime().g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
  // Only text types carry a charset; MediaTypeOf leaves it empty for the others.
  if (!type.charset.empty())
    GMime().g_mime_object_set_content_type_parameter(AsObject(part.get()), "charset", type.charset.c_str());
  return part;
}

void AddMailbox(GMimeMessage* message, GMimeAddressType type, const std::string& text) {
  auto a = ParseAddress(text);
  if (!a) RenderFailed("\"" + text + "\" is not a mail address");
  // Parsing splits the display name from the address; an empty name goes as null, so no empty
  // display name is written.
  GMime().g_mime_message_add_mailbox(message, type, a->name.empty() ? nullptr : a->name.c_str(), a->address.c_str());
}

// The part of the sender's address after "@": the domain of the Message-ID.
std::string SenderDomain(const std::string& from) {
  auto a = ParseAddress(from);
  auto at = a ? a->address.find('@') : std::string::npos;
  std::string domain = at == std::string::npos ? std::string() : a->address.substr(at + 1);
  return domain.empty() || domain.front() == '[' ? "localhost" : domain;
}

// Each group takes up to three bytes in one loop; "a" gives two digits and "==".
std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// GMime writes a subject's words as they are where they are ASCII, drops blanks at either end and leaves text
// shaped like an encoded word for readers to decode; such a subject goes whole as encoded words of its own.
bool ReadersWouldChange(const std::string& subject) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // An empty subject is left to GMime as set.
  if (subject.empty()) return false;
  // " Hi" and "Re: =?x" both return true; "Hi  there" is caught by the loop below.
  if (blank(subject.front()) || blank(subject.back()) || subject.find("=?") != std::string::npos) return true;
  for (size_t i = 1; i < subject.size(); ++i)
    if (blank(subject[i]) && blank(subject[i - 1])) return true;  // a run of blanks may be folded away
  return false;
}

// The subject as RFC 2047 B-encoded words, each of whole UTF-8 characters, one a line: the header's raw value.
std::string EncodedWords(const std::string& subject) {
  constexpr size_t kBytesPerWord = 42;  // 56 base64 digits: the first line stays within 78 with "Subject: "
  std::string raw;
  for (size_t at = 0; at < subject.size();) {
    size_t end = std::min(subject.size(), at + kBytesPerWord);
    while (end < subject.size() && end > at + 1 && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80) --end;
    // Each word takes a line of its own that starts with its folding blank, and the raw value ends
    // with a newline.
    raw += " =?UTF-8?B?" + Base64(subject.substr(at, end - at)) + "?=\n";
    at = end;
  }
  return raw;
}

void SetSubject(GMimeMessage* message, const std::string& subject) {
  // GMime's own encoding is set first so the header exists; its raw value is replaced only for
  // subjects GMime would render differently.
  GMime().g_mime_message_set_subject(message, subject.c_str(), "UTF-8");
  if (!ReadersWouldChange(subject)) return;
  GMimeHeader* header =
      GMime().g_mime_header_list_get_header(GMime().g_mime_object_get_header_list(AsObject(message)), "Subject");
  // Raises rather than send a mail without the subject asked for.
  if (!header) RenderFailed("the subject cannot be written");
  GMime().g_mime_header_set_raw_value(header, EncodedWords(subject).c_str());
}

}  // namespace

std::string RandomHex() {
  unsigned char bytes[16];
  // getrandom may return fewer bytes than asked; the loop gathers all 16, retrying on EINTR.
  for (size_t got = 0; got < sizeof bytes;) {
    ssize_t k = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) com::Raise(err::SendFailed, kSource, std::string("No random number: ") + std::strerror(errno));
    got += size_t(k);
  }
  static const char kHex[] = "0123456789abcdef";
  // 16 bytes give 32 lower-case hex digits: the Message-ID's local part and the pickup folder's
  // file names.
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

std::string RenderMessage(const MailContent& mail, std::time_t when) {
  // GMime is loaded on the first composition, and a load error raises before any entry point is
  // used.
  if (const std::string& why = gmimelib::Load(); !why.empty()) RenderFailed("GMime cannot be loaded: " + why);
  auto message = Made(GMime().g_mime_message_new(FALSE));
  GMimeObject* top = AsObject(message.get());

  // A null result means the time is outside what GDateTime can hold.
  auto date = std::unique_ptr<GDateTime, void (*)(GDateTime*)>(GMime().g_date_time_new_from_unix_utc(when),
                                                                GMime().g_date_time_unref);
  if (!date) RenderFailed("the clock is out of range");
  GMime().g_mime_message_set_date(message.get(), date.get());
  // Each of From and To holds exactly one address; a text that does not parse raises here.
  AddMailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, mail.from);
  AddMailbox(message.get(), GMIME_ADDRESS_TYPE_TO, mail.to);
  SetSubject(message.get(), mail.subject);
  // The Message-ID is the 32 random hex digits at the sender's domain, such as <hex>@example.com.
  GMime().g_mime_message_set_message_id(message.get(), (RandomHex() + "@" + SenderDomain(mail.from)).c_str());
  GMime().g_mime_object_set_header(top, "MIME-Version", "1.0", nullptr);

  // The body is always the first part of a multipart/mixed, even without attachments, and it is
  // labelled UTF-8 without a check of its bytes.
  auto mixed = Made(GMime().g_mime_multipart_new_with_subtype("mixed"));
  auto body = Part(mail.body, MediaType{"text", "plain", "UTF-8"});
  GMime().g_mime_multipart_add(mixed.get(), AsObject(body.get()));
  for (const auto& a : mail.attachments) {
    // Each attachment's type comes from its name and content, and the filename parameter is passed
    // as the raw name.
    auto part = Part(a.content, MediaTypeOf(a.name, a.content));
    GMime().g_mime_object_set_disposition(AsObject(part.get()), "attachment");
    GMime().g_mime_object_set_content_disposition_parameter(AsObject(part.get()), "filename", a.name.c_str());
    GMime().g_mime_multipart_add(mixed.get(), AsObject(part.get()));
  }
  GMime().g_mime_message_set_mime_part(message.get(), AsObject(mixed.get()));

  std::unique_ptr<GMimeFormatOptions, void (*)(GMimeFormatOptions*)> options(GMime().g_mime_format_options_new(),
                                                                            GMime().g_mime_format_options_free);
  if (!options) RenderFailed("out of memory");
  // DOS newline format: the rendered lines end with CRLF.
  GMime().g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
  auto out = Made(GMime().g_mime_stream_mem_new());
  if (GMime().g_mime_object_write_to_stream(top, options.get(), out.get()) < 0) RenderFailed("write failed");
  // The byte array belongs to the stream, so its bytes are copied into the returned string before
  // out is released.
  GByteArray* bytes = GMime().g_mime_stream_mem_get_byte_array(reinterpret_cast<GMimeStreamMem*>(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace cdo::detail
