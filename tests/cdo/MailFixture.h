#pragma once
// A temporary installation per test: the framework registered once per process in a private registry, a
// configuration file whose "MAIL" section names the transport, and helpers to build a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SmtpServer.h"
#include "cdo/Message.h"
#include "com/Error.h"

namespace mailtest {

// The error the call raises; a call that raises nothing fails the test.
com::Error Caught(const std::function<void()>& f);

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& Dir() const { return dir_; }
  std::string PickupDir() const { return dir_ + "/mail/pickup"; }
  // Writes the configuration with the given "MAIL" section (a JSON object's text).
  void Configure(const std::string& mailSection) const;
  void UseRelay(const SmtpServer& server, const std::string& user = {}, const std::string& password = {}) const;
  void UsePickup() const;
  // Writes a file under the test's folder (relative path) and answers its full path.
  std::string File(const std::string& relative, const std::string& content) const;
  // The .eml files of the pickup folder, and every other entry in it.
  std::vector<std::string> PickupFiles(std::vector<std::string>* others = nullptr) const;

 private:
  std::string dir_;
};

}  // namespace mailtest
