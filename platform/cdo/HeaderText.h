#pragma once
// Header values of a mail: checks that keep caller text from breaking a header, and the encodings that carry
// any other text (RFC 2047 encoded words, RFC 2231 parameter values).
#include <ctime>
#include <optional>
#include <string>

namespace cdo::detail {

bool HasLineBreak(const std::string& text);
bool HasControl(const std::string& text);  // C0 controls and DEL
// The address as the envelope names it: the text inside "<" and ">" when it has them, else the whole text
// without surrounding blanks; nullopt when that is empty or holds a blank, "<", ">" or a control character.
std::optional<std::string> EnvelopeAddress(const std::string& address);
// "Subject: ..." with the text as it stands when it is printable ASCII that fits a header line and holds no
// "=?", else as UTF-8 encoded words of at most 75 characters on folded lines.
std::string SubjectHeader(const std::string& subject);
// The text behind the last "\" or "/" of a path.
std::string FileNameOf(const std::string& path);
// "Content-Disposition: attachment; filename="..."" with "\" and """ escaped, or filename*=UTF-8''... with
// percent-encoding when the name holds bytes outside printable ASCII.
std::string DispositionHeader(const std::string& fileName);
// "Date: Wed, 16 Dec 2026 11:29:50 +0000" for the moment given (UTC).
std::string DateHeader(std::time_t when);

}  // namespace cdo::detail
