#pragma once
// The platform's error: one exception type with the five properties of a raised error.
#include <cstdint>
#include <exception>
#include <string>

namespace com {

class Error : public std::exception {
 public:
  Error() = default;
  Error(int32_t number, std::string source, std::string description, std::string helpFile = {},
        int32_t helpContext = 0);
  const char* what() const noexcept override { return description_.c_str(); }

  int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }
  const std::string& HelpFile() const { return helpFile_; }
  int32_t HelpContext() const { return helpContext_; }

 private:
  int32_t number_ = 0;
  std::string source_, description_, helpFile_;
  int32_t helpContext_ = 0;
};

// Platform error numbers the layers raise.
namespace err {
constexpr int32_t InvalidCall = 5;
constexpr int32_t Overflow = 6;
constexpr int32_t OutOfMemory = 7;
constexpr int32_t Subscript = 9;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t BadFileName = 52;
constexpr int32_t FileNotFound = 53;
constexpr int32_t FileExists = 58;
constexpr int32_t PermissionDenied = 70;
constexpr int32_t PathNotFound = 76;
constexpr int32_t ObjectNotSet = 91;
constexpr int32_t InvalidNull = 94;
constexpr int32_t ObjectRequired = 424;
constexpr int32_t CannotCreate = 429;
constexpr int32_t NoSuchMember = 438;
constexpr int32_t Automation = 440;  // a failure of no number of its own: foreign exceptions, the host's own
constexpr int32_t ArgNotOptional = 449;
constexpr int32_t WrongArgCount = 450;
constexpr int32_t KeyExists = 457;
constexpr int32_t ElementNotFound = 32811;
constexpr int32_t ContextAborted = static_cast<int32_t>(0x8004E002);  // root voted commit, transaction aborted
}  // namespace err

// The platform's text for a standard error number ("Type mismatch"); empty when it has none.
std::string StandardDescription(int32_t number);

// Raises an error. An empty description takes the standard text of the number.
[[noreturn]] void Raise(int32_t number, std::string source = {}, std::string description = {},
                        std::string helpFile = {}, int32_t helpContext = 0);

// True inside a catch block: an error is being handled on this thread.
bool ErrorPending();

// The error being handled, as the platform's error: any other exception becomes one (number 5 for a
// logic error, 7 for allocation failure, 440 otherwise) with the source given. Call inside a catch block.
Error CurrentError(const std::string& sourceForForeign = "Zeqo Runtime");

}  // namespace com
