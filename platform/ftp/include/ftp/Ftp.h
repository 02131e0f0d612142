#pragma once
// The FTP session calls of the platform's internet functions, on libcurl. A session handle stands for the
// library's use by one agent; a connection handle holds one logged-in control connection to a server. Calls
// answer true or false as the platform's do; LastError tells why the thread's last call failed, in words that
// never hold the password. Remote paths are absolute ("/Quor/FILESTORAGE/x.doc"); each path segment is
// percent-encoded on the wire, and a path holding a control character is refused before anything is sent.
#include <cstdint>
#include <memory>
#include <string>

namespace ftp {

// Transfer and connection flags, with the platform's values.
inline constexpr uint32_t FTP_TRANSFER_TYPE_ASCII = 0x1;
inline constexpr uint32_t FTP_TRANSFER_TYPE_BINARY = 0x2;
inline constexpr uint32_t INTERNET_FLAG_PASSIVE = 0x08000000;
inline constexpr uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr uint16_t INTERNET_DEFAULT_FTP_PORT = 21;

struct Session;
struct Connection;
using HINTERNET_SESSION = std::shared_ptr<Session>;
using HINTERNET_CONNECTION = std::shared_ptr<Connection>;

// nullptr when the library cannot be initialised.
HINTERNET_SESSION InternetOpen(const std::string& agent, uint32_t accessType = INTERNET_OPEN_TYPE_DIRECT);
// Connects and logs in; nullptr when the server cannot be reached or refuses the login. Active mode unless
// flags hold INTERNET_FLAG_PASSIVE. The password is handed to the library only.
HINTERNET_CONNECTION InternetConnect(const HINTERNET_SESSION& session, const std::string& server, uint16_t port,
                                     const std::string& user, const std::string& password, uint32_t flags = 0);
// Closes the connection (QUIT) or drops the session; the handle is emptied.
void InternetCloseHandle(HINTERNET_CONNECTION& handle);
void InternetCloseHandle(HINTERNET_SESSION& handle);

bool FtpSetCurrentDirectory(const HINTERNET_CONNECTION& c, const std::string& directory);  // CWD
bool FtpCreateDirectory(const HINTERNET_CONNECTION& c, const std::string& directory);  // MKD
bool FtpDeleteFile(const HINTERNET_CONNECTION& c, const std::string& remoteFile);  // DELE
bool FtpRemoveDirectory(const HINTERNET_CONNECTION& c, const std::string& directory);  // RMD
// STOR of a local file; a remote file of that name is replaced.
bool FtpPutFile(const HINTERNET_CONNECTION& c, const std::string& localFile, const std::string& remoteFile,
                uint32_t flags = FTP_TRANSFER_TYPE_BINARY);
// RETR into an unnamed file in localFile's folder, named localFile once complete: a reader never sees half a
// file, a failed download keeps the previous one and a killed process leaves nothing behind. failIfExists
// refuses an existing local file.
bool FtpGetFile(const HINTERNET_CONNECTION& c, const std::string& remoteFile, const std::string& localFile,
                bool failIfExists = false, uint32_t flags = FTP_TRANSFER_TYPE_BINARY);

// Why this thread's last failed call failed ("" after a success).
std::string LastError();

}  // namespace ftp
