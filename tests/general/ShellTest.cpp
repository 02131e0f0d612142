// The alert class and the checker from the shell: the command-line host on a fresh installation.
#include "GeneralFixture.h"
#include "ZeqoHost.h"

namespace general_test {
namespace {

using zeqo_test::RunZeqo;

using FromTheShell = GeneralTest;

// Runs a script through the command-line host and checks one output line for each command.
TEST_P(FromTheShell, RaiseListAndCheckAnAlert) {
  Subscribe("u1", 10, 1, 0);
  // One JSON command per line: create the alert, raise an alert for u1 from an eleven-item
  // zero-based entry with business partner 42, list and read u1's web alerts, probe the checker by
  // name with mixed-case names, update a missing alert and send mail alerts.
  const std::string script =
      R"({"new":"ZeqoGeneral.Alert","as":"a"})"
      "\n"
      R"({"call":"a","member":"RaiseAlerts","args":[{"$dict":[["u1",{"$array":{"lbound":[0],"shape":[11],)"
      R"("items":[3,10,"H1","1",{"$date":"2026-01-01T00:00:00"},"","buyer",null,null,42,null]}}]]}]})"
      "\n"
      R"({"call":"a","member":"GetWebAlertsForUser","args":["u1",5],"as":"rs"})"
      "\n"
      R"({"get":"rs","member":"RecordCount"})"
      "\n"
      R"({"get":"rs","member":"Fields","args":["DOCUMENTHEADERID"],"as":"f"})"
      "\n"
      R"({"get":"f","member":"Value"})"
      "\n"
      R"({"call":"ZeqoGeneral.RIChecker","member":"Exists","args":["businesspartner",)"
      R"({"$array":{"lbound":[0],"shape":[1],"items":["BusinessPartnerID"]}},)"
      R"({"$array":{"lbound":[0],"shape":[1],"items":["42"]}}]})"
      "\n"
      R"({"call":"a","member":"UpdateStatus","args":[999,3]})"
      "\n"
      R"({"call":"a","member":"SendMailAlerts"})"
      "\n";
  auto r = RunZeqo({"script"}, script);
  // Exit code 1 comes from the failed UpdateStatus; the final SendMailAlerts line shows that the
  // later commands still ran after the error.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // Exists is true because the raised alert stored 42 as its business partner, and the probe
  // matches origin and key whatever their case.
  EXPECT_EQ(r.Lines(),
            (std::vector<std::string>{
                R"({"result":{"$object":"ZeqoGeneral.Alert"},"byref":{}})",
                R"({"result":{"$empty":true},"byref":{}})",
                R"({"result":{"$object":"ADODB.Recordset"},"byref":{}})",
                R"({"result":1,"byref":{}})",
                R"({"result":{"$object":"ADODB.Field"},"byref":{}})",
                R"({"result":"H1","byref":{}})",
                R"({"result":true,"byref":{}})",
                R"({"error":{"number":"0x800407E9","source":"Vask Kelto Quor","description":"\r\nERROR )"
                R"(0x800407E9\r\n METHOD: ZeqoGeneral.Alert.UpdateStatus\r\n DESC: Alert does not exist.\r\n"}})",
                R"({"result":{"$empty":true},"byref":{}})",
            }));
}

ZEQO_INSTANTIATE_DATABASE_TEST(FromTheShell);

}  // namespace
}  // namespace general_test
