// The stand-in alert processor "HalvexGeneral.NTService": its interval from the configuration and its run
// through "ZeqoGeneral.Alert", here a test double that records the calls.
#include <gtest/gtest.h>

#include <memory>

#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "support/Errors.h"
#include "support/Installation.h"

namespace {

using com::Variant;

// Shared by the fixture and every double it creates: calls records the members in call order, and
// failing names the members that raise after they are recorded.
struct AlertCalls {
  std::vector<std::string> calls;
  std::vector<std::string> failing;  // members that raise
};

class AlertDouble final : public com::Object {
 public:
  explicit AlertDouble(AlertCalls* calls) : calls_(calls) {}
  void SendMailAlerts() { Call("SendMailAlerts"); }
  void ExpireAlerts() { Call("ExpireAlerts"); }
  void BatchDeleteExpiredAlerts() { Call("BatchDeleteExpiredAlerts"); }
  // Built once per process and exposes the three members by name for the late-bound calls that Run
  // makes.
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<AlertDouble>()
                                            .Method("SendMailAlerts", &AlertDouble::SendMailAlerts)
                                            .Method("ExpireAlerts", &AlertDouble::ExpireAlerts)
                                            .Method("BatchDeleteExpiredAlerts", &AlertDouble::BatchDeleteExpiredAlerts)
                                            .Build();
    return &t;
  }

 private:
  // The name is recorded before the raise, so a failing member still counts; the number is
  // 0x80040A00 plus the calls so far, so a failure on the first call gives 0x80040A01 and on the
  // third gives 0x80040A03.
  void Call(const std::string& member) {
    calls_->calls.push_back(member);
    for (auto& f : calls_->failing)
      if (f == member)
        com::Raise(0x80040A00 + static_cast<int32_t>(calls_->calls.size()), "ZeqoGeneral.Alert." + member,
                   member + " failed");
  }
  // Not owned; points at the fixture's alert_, which outlives every double created during a test.
  AlertCalls* calls_;
};

class NTServiceStandIn : public ::testing::Test {
 protected:
  // The factory captures this, so each ZeqoGeneral.Alert that is created records into the current
  // test's alert_.
  void SetUp() override {
    installation_ =
        std::make_unique<zeqo::test::Installation>(std::vector<std::string>{ZEQO_FRAMEWORK_LIB, ZEQO_SUITE_LIB});
    com::RegisterFactory("ZeqoGeneral.Alert", [this] { return std::make_shared<AlertDouble>(&alert_); });
  }
  // The factory is unregistered before the installation goes, so no factory that points at this
  // fixture remains for the next test.
  void TearDown() override {
    com::UnregisterFactory("ZeqoGeneral.Alert");
    installation_.reset();
  }
  void WriteConfig(const std::string& text) const { installation_->WriteRawConfig(text); }

  std::unique_ptr<zeqo::test::Installation> installation_;
  AlertCalls alert_;
};

// name becomes the test's suffix, config is the raw configuration text, and minutes is the
// expected answer.
struct IntervalCase {
  const char* name;
  const char* config;
  int32_t minutes;
};

class NTServiceInterval : public NTServiceStandIn, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(NTServiceInterval, AnswersTheConfiguredMinutesAsALong) {
  WriteConfig(GetParam().config);
  // Mode 3 is passed as a 16-bit integer, as the alerter passes it.
  Variant r = com::CallMethod(com::CreateObject("HalvexGeneral.NTService"), "GetInterval", {Variant(int16_t{3})});
  // The answer must be a Long even when the configuration holds the text "15".
  EXPECT_EQ(r.Type(), com::VT::Long);
  EXPECT_EQ(r.ToLong(), GetParam().minutes);
}

// Section and key names match regardless of case, and an absent or null interval gives 1.
INSTANTIATE_TEST_SUITE_P(
    Configurations, NTServiceInterval,
    ::testing::Values(IntervalCase{"Number", R"({"sections": {"NTSERVICE": {"ALERTINTERVAL": 5}}})", 5},
                      IntervalCase{"Text", R"({"sections": {"ntservice": {"AlertInterval": "15"}}})", 15},
                      IntervalCase{"Absent", R"({"sections": {}})", 1},
                      IntervalCase{"Null", R"({"sections": {"NTSERVICE": {"ALERTINTERVAL": null}}})", 1}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return std::string(info.param.name); });

TEST_F(NTServiceStandIn, IntervalThatIsNoNumberIsATypeMismatch) {
  WriteConfig(R"({"sections": {"NTSERVICE": {"ALERTINTERVAL": "often"}}})");
  EXPECT_EQ(zeqo::test::ErrorOf([] {
              com::CallMethod(com::CreateObject("HalvexGeneral.NTService"), "GetInterval", {Variant(int16_t{3})});
            }),
            com::err::TypeMismatch);
}

TEST_F(NTServiceStandIn, RunMailsThenExpiresThenDeletes) {
  com::CallMethod(com::CreateObject("HalvexGeneral.NTService"), "Run", {Variant(int16_t{3})});
  EXPECT_EQ(alert_.calls, (std::vector<std::string>{"SendMailAlerts", "ExpireAlerts", "BatchDeleteExpiredAlerts"}));
}

// Each step runs although an earlier one failed; the first failure is the run's.
TEST_F(NTServiceStandIn, RunRaisesItsFirstFailureAfterEveryStep) {
  // The first and third calls fail, with 0x80040A01 and 0x80040A03; the run must carry the first
  // error's number, source and description unchanged.
  alert_.failing = {"SendMailAlerts", "BatchDeleteExpiredAlerts"};
  com::Error e = zeqo::test::Caught(
      [] { com::CallMethod(com::CreateObject("HalvexGeneral.NTService"), "Run", {Variant(int16_t{3})}); });
  EXPECT_EQ(e.Number(), static_cast<int32_t>(0x80040A01));
  EXPECT_EQ(e.Source(), "ZeqoGeneral.Alert.SendMailAlerts");
  EXPECT_EQ(e.Description(), "SendMailAlerts failed");
  EXPECT_EQ(alert_.calls, (std::vector<std::string>{"SendMailAlerts", "ExpireAlerts", "BatchDeleteExpiredAlerts"}));
}

// With the factory removed, creating the alert object fails, and Run reports it as CannotCreate.
TEST_F(NTServiceStandIn, RunWithoutTheAlertComponentFailsWithCannotCreate) {
  com::UnregisterFactory("ZeqoGeneral.Alert");
  EXPECT_EQ(zeqo::test::ErrorOf(
                [] { com::CallMethod(com::CreateObject("HalvexGeneral.NTService"), "Run", {Variant(int16_t{3})}); }),
            com::err::CannotCreate);
}

}  // namespace
