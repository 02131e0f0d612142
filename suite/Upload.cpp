// "VylLibrary.Upload": the posted form of the request that the page now running on this thread handles. The
// page hands the request in once (SetRequest: the multipart/form-data content type and a file holding the
// posted body); every instance created on the thread then reads it, as the framework's component reads the
// request of its page. GetFormValue gives a field's value (for a file field, the file name as the browser sent
// it); SaveFormFile writes the posted file into an existing folder under the name after the last "\" or "/".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SuiteClasses.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

constexpr const char* kSource = "VylLibrary.Upload";

struct Part {
  std::string name;
  std::string value;  // text of a field; the browser's file name of a file field
  bool isFile = false;
  std::string content;
};

thread_local std::vector<Part> t_parts;

[[noreturn]] void Refuse(const std::string& why) { com::Raise(com::err::InvalidCall, kSource, why); }

// A parameter of a header line: name="value" or name=value; "" when absent.
std::string HeaderParam(const std::string& line, const std::string& key) {
  size_t pos = 0;
  while ((pos = line.find(key + "=", pos)) != std::string::npos) {
    const bool start = pos == 0 || line[pos - 1] == ' ' || line[pos - 1] == ';' || line[pos - 1] == '\t';
    pos += key.size() + 1;
    if (!start) continue;
    if (pos < line.size() && line[pos] == '"') {
      std::string v;
      // Browsers send "\" as it stands and encode only '"', CR and LF (as %22, %0D, %0A).
      for (size_t i = pos + 1; i < line.size() && line[i] != '"'; ++i) {
        if (line.compare(i, 3, "%22") == 0) v += '"', i += 2;
        else if (line.compare(i, 3, "%0D") == 0 || line.compare(i, 3, "%0d") == 0) v += '\r', i += 2;
        else if (line.compare(i, 3, "%0A") == 0 || line.compare(i, 3, "%0a") == 0) v += '\n', i += 2;
        else v += line[i];
      }
      return v;
    }
    size_t end = line.find(';', pos);
    std::string v = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    return v;
  }
  return {};
}

std::vector<Part> ParseMultipart(const std::string& contentType, const std::string& body) {
  std::string lower;
  for (char c : contentType) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("multipart/form-data", 0) != 0) Refuse("The request is not multipart/form-data");
  const std::string boundary = HeaderParam(contentType, "boundary");
  if (boundary.empty()) Refuse("The request names no boundary");
  const std::string delimiter = "--" + boundary;
  std::vector<Part> parts;
  size_t pos = body.find(delimiter);
  if (pos == std::string::npos) Refuse("The request body holds no part");
  for (;;) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;  // the closing delimiter
    if (body.compare(pos, 2, "\r\n") != 0) Refuse("The request body is malformed");
    pos += 2;
    const size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string::npos) Refuse("The request body is malformed");
    Part part;
    std::istringstream headers(body.substr(pos, headersEnd - pos));
    bool disposition = false;
    for (std::string line; std::getline(headers, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string head;
      for (char c : line.substr(0, line.find(':'))) head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (head != "content-disposition") continue;
      disposition = true;
      part.name = HeaderParam(line, "name");
      if (line.find("filename=") != std::string::npos) {
        part.isFile = true;
        part.value = HeaderParam(line, "filename");
      }
    }
    if (!disposition) Refuse("A part of the request has no Content-Disposition");
    const size_t contentStart = headersEnd + 4;
    const size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string::npos) Refuse("The request body is not closed");
    std::string content = body.substr(contentStart, next - contentStart);
    if (part.isFile) part.content = std::move(content);
    else part.value = std::move(content);
    parts.push_back(std::move(part));
    pos = next + 2;
  }
  return parts;
}

const Part* Find(const std::string& field) {
  for (const auto& p : t_parts)
    if (p.name == field) return &p;
  return nullptr;
}

// The name a saved file gets: after the last "\" or "/"; refused when empty, "." or "..", or with a control
// character.
std::string SavedName(const std::string& posted) {
  const size_t cut = posted.find_last_of("\\/");
  std::string name = cut == std::string::npos ? posted : posted.substr(cut + 1);
  bool bad = name.empty() || name == "." || name == "..";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) bad = true;
  if (bad) Refuse("The posted file name cannot be saved");
  return name;
}

class Upload final : public com::Object {
 public:
  // Makes the request in the file the posted request of this thread's page.
  void SetRequest(const std::string& i_sContentType, const std::string& i_sBodyFile) {
    ZEQO_CALL_SCOPE;
    std::ifstream in(i_sBodyFile, std::ios::binary);
    if (!in) com::Raise(com::err::FileNotFound, kSource, "The request file cannot be read: " + i_sBodyFile);
    std::ostringstream body;
    body << in.rdbuf();
    t_parts = ParseMultipart(i_sContentType, body.str());
  }

  // Forgets this thread's request.
  void ClearRequest() {
    ZEQO_CALL_SCOPE;
    t_parts.clear();
  }

  std::string GetFormValue(const std::string& i_sField) {
    ZEQO_CALL_SCOPE;
    const Part* p = Find(i_sField);
    return p ? p->value : std::string();
  }

  void SaveFormFile(const std::string& i_sField, const std::string& i_sFolder) {
    ZEQO_CALL_SCOPE;
    const Part* p = Find(i_sField);
    if (!p || !p->isFile) Refuse("No file was posted in the field " + i_sField);
    const std::string name = SavedName(p->value);
    struct stat st {};
    if (::stat(i_sFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      com::Raise(com::err::PathNotFound, kSource, "Path not found: " + i_sFolder);
    const std::string path = (!i_sFolder.empty() && i_sFolder.back() == '/' ? i_sFolder : i_sFolder + "/") + name;
    // Never through a link: the file lands in the folder itself.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) com::Raise(com::err::PermissionDenied, kSource, std::string(std::strerror(errno)) + ": " + path);
    size_t off = 0;
    while (off < p->content.size()) {
      ssize_t w = ::write(fd, p->content.data() + off, p->content.size() - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int e = errno;
        ::close(fd);
        com::Raise(75, kSource, std::string(std::strerror(e)) + ": " + path);
      }
      off += static_cast<size_t>(w);
    }
    if (::close(fd) != 0) com::Raise(75, kSource, std::string(std::strerror(errno)) + ": " + path);
  }

  const char* ClassName() const override { return kSource; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<Upload>()
                                            .Method("GetFormValue", &Upload::GetFormValue)
                                            .Method("SaveFormFile", &Upload::SaveFormFile)
                                            .Method("SetRequest", &Upload::SetRequest)
                                            .Method("ClearRequest", &Upload::ClearRequest)
                                            .Build();
    return &t;
  }
};

com::ObjectPtr NewUpload() { return std::make_shared<Upload>(); }

const ClassRegistration kRegistration{{"VylLibrary.Upload", "Upload", mts::TxAttribute::None, &NewUpload}};

}  // namespace

}  // namespace suite
