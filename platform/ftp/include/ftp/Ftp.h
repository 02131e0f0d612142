#pragma once
// The FTP session calls of the platform's internet functions, on libcurl. A session handle stands for the
// library's use by one agent; a connection handle holds one logged-in control connection to a server. Calls
// answer true or false as the platform's do; LastError tells why the thread's last call failed, in words that
// never hold the password. No call waits for ever: a connection, a reply or a transfer that moves no byte for the
// session's time-out fails; a connection whose control channel was lost that way fails every later call at once
// with the same reason, instead of logging in again. Remote paths are absolute ("/Quor/FILESTORAGE/x.doc"); each path segment is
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
// The time-out of a session that was given none, in seconds.
inline constexpr uint32_t kDefaultTimeout = 60;

struct Session;
struct Connection;
using HINTERNET_SESSION = std::shared_ptr<Session>;
using HINTERNET_CONNECTION = std::shared_ptr<Connection>;

// nullptr when the library cannot be initialised.
HINTERNET_SESSION InternetOpen(const std::string& agent, uint32_t accessType = INTERNET_OPEN_TYPE_DIRECT);
// How long a connection, a server's reply, the server's connection back for an active transfer, or a transfer
// that moves no byte may take, in seconds, for the connections made after (0: kDefaultTimeout).
void InternetSetTimeout(const HINTERNET_SESSION& session, uint32_t seconds);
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

// Whether the connection's control channel is gone (a time-out, a lost or refused connection): every later call
// on it fails at once.
bool FtpConnectionLost(const HINTERNET_CONNECTION& c);

// Whether this thread's last InternetConnect reached the server and had its login refused.
bool InternetLoginRefused();

// Why this thread's last failed call failed ("" after a success): the client library's text and the server's
// last reply ("Access denied: 530; the server's last reply: 530 Login incorrect."), never the password.
std::string LastError();

}  // namespace ftp
