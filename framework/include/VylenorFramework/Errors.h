#pragma once
// Error numbers and sources of the framework's components. They lie outside the product's own range
// (component error base plus 1025 to plus 11022), so a product error label never names one of them.
#include <cstdint>

namespace vylenor {

namespace err {
constexpr int32_t kBase = static_cast<int32_t>(0x80044E00);
// The configuration file, or a site configuration file, is not valid or not laid out as expected.
constexpr int32_t ConfigInvalid = kBase + 1;
// An application, a connection string, the installation directory or a selection the call needs is missing.
constexpr int32_t NotConfigured = kBase + 2;
// The log file cannot be created or written.
constexpr int32_t LogWrite = kBase + 3;
// The directory refused the service account or its code, or the site holds no service account.
constexpr int32_t BindRefused = kBase + 4;
// The directory does not know the user.
constexpr int32_t UnknownUser = kBase + 5;
// The user object is read before a successful bind, or bound before its server is set.
constexpr int32_t NotBound = kBase + 6;
// The directory's user store cannot be read.
constexpr int32_t DirectoryUnavailable = kBase + 7;
}  // namespace err

constexpr const char* kConfigurationSource = "Vylenor.Configuration";
constexpr const char* kLogSource = "Vylenor.Log";
constexpr const char* kUtilitiesSource = "VylLibrary.Utilities";
constexpr const char* kMembershipSource = "VylMembership.User";

}  // namespace vylenor
