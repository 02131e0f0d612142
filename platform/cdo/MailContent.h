#pragma once
// What a message holds when it is handed to a transport.
#include <string>
#include <vector>

namespace cdo::detail {

struct MailAttachment {
  std::string name;  // the file name as the header carries it (after the last "\" or "/")
  std::string content;
};

struct MailContent {
  std::string from, to, subject, body;
  std::vector<MailAttachment> attachments;
};

}  // namespace cdo::detail
