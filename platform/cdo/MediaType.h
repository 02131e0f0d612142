#pragma once
// The media type an attachment is labelled with, so that a mail program opens or saves it as what it is.
#include <string>

namespace cdo::detail {

struct MediaType {
  std::string type, subtype;
  std::string charset;  // text parts only; empty otherwise
};

// By the file name's extension in the system's list (/etc/mime.types), else by the content; a text is labelled
// with the charset its bytes are in, a text in no charset that can be told is sent as octets.
MediaType MediaTypeOf(const std::string& name, const std::string& content);

}  // namespace cdo::detail
