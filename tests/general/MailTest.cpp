// SendMail, the subjects, bodies and links of alert mails, and the mail run, against a real SMTP server on
// loopback and the pickup folder, each mail read back with Python's email package.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "GeneralFixture.h"
#include "SmtpServer.h"
#include "Suite/RFIResponseSetup.h"
#include "VylenorFramework/Setup.h"
#include "cdo/Message.h"
#include "com/Registry.h"

namespace general_test {
namespace {

namespace fs = std::filesystem;
using mailtest::ParseMail;
using mailtest::SmtpServer;

// Tests of the mail code, which reads its settings from the instance configuration file; each test
// rewrites that file before it sends.
class Mail : public GeneralTest {
 protected:
  // The configuration with the "MAIL" section, the site address and the originating address.
  void Configure(const nlohmann::json& mail) const {
    // Reads the instance configuration, replaces its whole "sections" object, and writes the file
    // back, so settings from an earlier call do not survive.
    std::ifstream in(Inst().ConfigPath());
    nlohmann::json config = nlohmann::json::parse(in);
    config["sections"] = {{"MAIL", mail},
                          {"COMMONPARAMETERS", {{"SSLMODE", "None"}}},
                          {"GLOBAL", {{"NONSECUREHOSTNAME", "web.example"}, {"APPLICATIONDIRECTORY", "suite"}}}};
    // The originating address is the sender used when SendMail gets an empty sender, or when an
    // alert has no sender.
    config["applications"]["Fenwa"]["sections"]["TENDARAPARAMETERS"] = {{"ORIGINATINGEMAIL", "alerts@example.com"}};
    std::ofstream(Inst().ConfigPath()) << config.dump();
  }
  // Points the SMTP transport at the test server on loopback and its port.
  void UseRelay(const SmtpServer& s) const {
    Configure({{"TRANSPORT", "smtp"}, {"SMTPSERVER", "127.0.0.1"}, {"SMTPPORT", s.Port()}});
  }
  std::string Pickup() const { return Dir() + "/pickup"; }
  // The pickup transport writes each message as a file into Pickup() instead of sending it.
  void UsePickup() const { Configure({{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", Pickup()}}); }

  void User(const std::string& id, const std::string& first = "Gina", const std::string& last = "Fox",
            int32_t language = 1033, std::vector<int32_t> types = {}, const std::string& mail = "-") const {
    vylenor::MemberUser u;
    u.userId = id;
    u.emailAddress = mail == "-" ? id + "@example.com" : mail;
    u.firstName = first;
    u.lastName = last;
    u.languageId = language;
    u.userTypes = std::move(types);
    vylenor::AddMembershipUser(ConnectionString(), u);
  }
  // A due mail alert with a given subject and body (columns given replace them).
  void MailAlert(int32_t id, const Columns& columns = {}) const {
    // Merge lets the given columns replace the defaults, so a test can null SUBJECT or BODY to
    // make the run compose them.
    AddAlert(id, contract_test::Merge({{"NOTIFICATIONTYPE", "2"}, {"SUBJECT", Q("S")}, {"BODY", Q("B")}}, columns));
  }
  // The attachment folder; SendMail refuses any attachment path that resolves outside it.
  std::string Tree() const { return Dir() + "/Quor/FILESTORAGE/USERDATA"; }
  // Creates the missing directories and writes the content byte for byte, returning the full path
  // that SendMail expects.
  std::string File(const std::string& relative, const std::string& content) const {
    fs::path p = fs::path(Tree()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::vector<std::string> Mailed() const {
    return Rows("SELECT ALERTERID FROM ALERT WHERE MAILSENT = 1 ORDER BY ALERTERID");
  }
  // The received mails keyed by their To header.
  static std::map<std::string, nlohmann::json> ByReceiver(const SmtpServer& s) {
    std::map<std::string, nlohmann::json> out;
    for (const auto& m : s.Messages()) out[ParseMail(m.path)["to"].get<std::string>()] = ParseMail(m.path);
    return out;
  }
};

TEST_P(Mail, SendMailBuildsTheMessageWithAttachmentsFromTheTree) {
  SmtpServer server;
  UseRelay(server);
  // The file name holds a backslash; the attachment is named only by the part after it, "price
  // list.txt".
  const std::string a = File("Contract/17/0/1/a\\price list.txt", "one");
  const std::string b = File("b.csv", "x;y");
  // A non-ASCII subject and a body with CRLF test that both survive encoding unchanged.
  NewAlert()->SendMail("r@example.com", "s@example.com", "Preisübersicht", "Grüße\r\nline", Arr({a, b}));
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, "s@example.com");
  EXPECT_EQ(got[0].to, std::vector<std::string>{"r@example.com"});
  auto m = ParseMail(got[0].path);
  EXPECT_EQ(m["subject"], "Preisübersicht");
  // The raw header must begin with a UTF-8 encoded word, not carry the bytes unencoded.
  EXPECT_EQ(m["raw_subject"].get<std::string>().rfind("=?UTF-8?", 0), 0u) << m["raw_subject"];  // an encoded word
  EXPECT_EQ(m["content_type"], "multipart/mixed");
  // The body part first, then the attachments in the order of the array.
  ASSERT_EQ(m["parts"].size(), 3u);
  EXPECT_EQ(m["parts"][0]["text"], "Grüße\r\nline");
  EXPECT_EQ(m["parts"][0]["charset"], "utf-8");
  EXPECT_EQ(m["parts"][1]["filename"], "price list.txt");
  EXPECT_EQ(m["parts"][1]["text"], "one");
  EXPECT_EQ(m["parts"][2]["filename"], "b.csv");
  EXPECT_EQ(m["parts"][2]["text"], "x;y");
}

TEST_P(Mail, SendMailTakesTheOriginatingAddressAndSendsNothingWithoutReceiver) {
  SmtpServer server;
  UseRelay(server);
  auto alert = NewAlert();
  // With no receiver nothing is sent and no error is raised.
  alert->SendMail("", "", "S", "B");
  EXPECT_TRUE(server.Messages().empty());
  // An empty sender is replaced by the originating address from the configuration.
  alert->SendMail("r@example.com", "", "S", "B");
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(server.Messages()[0].from, "alerts@example.com");
  // An array whose single element sits at index 1 is refused with Subscript, and nothing is sent.
  com::SafeArray one = com::SafeArray::Vector(1, 1);
  one.At(1) = Variant(File("c.txt", "c"));
  com::Error e = Caught([&] { alert->SendMail("r@example.com", "", "S", "B", Variant(std::move(one))); });
  ExpectError(e, com::err::Subscript, "ZeqoGeneral.Alert.SendMail", "");
  EXPECT_EQ(server.Messages().size(), 1u);
}

TEST_P(Mail, HostileInputIsRefusedBeforeAnythingIsSent) {
  SmtpServer server;
  UseRelay(server);
  // The file exists but lies outside the attachment folder.
  const std::string outside = Dir() + "/config.json";
  fs::create_directories(Tree());
  struct Case {
    std::string receiver, subject;
    Variant files;
    int32_t number;
    std::string text;
  } cases[] = {
      {"r@example.com", "Hi\r\nBcc: x@y", Variant::Missing(), com::err::InvalidCall, "The subject holds a line break"},
      {"r@example.com\r\nBcc: x@y", "S", Variant::Missing(), com::err::InvalidCall, "The receiver address holds"},
      {"r@example.com", "S", Arr({outside}), com::err::InvalidCall, "is outside the attachment folder"},
      {"r@example.com", "S", Arr({Tree() + "/../../../config.json"}), com::err::InvalidCall, "is outside the"},
      {"r@example.com", "S", Arr({"relative.txt"}), com::err::InvalidCall, "is not a full path"},
      {"r@example.com", "S", Arr({File("bad\"\r\nBcc: x@y.txt", "z")}), cdo::err::BadAttachment, ""},
  };
  for (const Case& c : cases) {
    com::Error e = Caught([&] { NewAlert()->SendMail(c.receiver, "", c.subject, "B", c.files); });
    ExpectError(e, c.number, "ZeqoGeneral.Alert.SendMail", c.text);
  }
  // No case reached the server, because every refusal comes before sending.
  EXPECT_TRUE(server.Messages().empty());
  // A quote alone is kept in the name and cannot end the header value.
  NewAlert()->SendMail("r@example.com", "", "S", "B", Arr({File("say \"hi\".txt", "q")}));
  ASSERT_EQ(server.Messages().size(), 1u);
  auto m = ParseMail(server.Messages()[0].path);
  EXPECT_EQ(m["parts"][1]["filename"], "say \"hi\".txt");
  EXPECT_EQ(server.Messages()[0].to, std::vector<std::string>{"r@example.com"});
}

TEST_P(Mail, ThePickupFolderHoldsTheSameMessage) {
  UsePickup();
  // The same composition as over SMTP, but the message is written as a file into the pickup
  // folder.
  NewAlert()->SendMail("r@example.com", "", "Subject", "Body ü", Arr({File("x/n.txt", "n")}));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(Pickup())) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).extension(), ".eml");
  auto m = ParseMail(files[0]);
  EXPECT_EQ(m["to"], "r@example.com");
  EXPECT_EQ(m["from"], "alerts@example.com");
  EXPECT_EQ(m["subject"], "Subject");
  // The parsed file must end every line with CRLF.
  EXPECT_TRUE(m["crlf_only"].get<bool>());
  EXPECT_EQ(m["parts"][0]["text"], "Body ü");
  EXPECT_EQ(m["parts"][1]["filename"], "n.txt");
}


// The document link of a composed body: the text between the link label and the site-address label.
std::string LinkOf(const std::string& body) {
  // Labels without a text in I18NTEXT show as their own names, so the body carries the labels
  // verbatim; the link is the text between the link label's line and the blank line before the
  // site-address label.
  const std::string a = "TXQCT0524\r\n", b = "\r\n\r\nTXQCT0525";
  const size_t i = body.find(a), j = body.find(b);
  // A body without both markers returns a text that cannot equal any expected link, so the failing
  // message shows the body.
  if (i == std::string::npos || j == std::string::npos) return "<no link in: " + body + ">";
  return body.substr(i + a.size(), j - i - a.size());
}

TEST_P(Mail, SubjectsBodiesAndLinksFollowTheAlertType) {
  SmtpServer server;
  UseRelay(server);
  // The RFI response rows decide the type 21 links: header 17 has a response (4711) and gets the
  // RFIResponse page, header 18 has none and gets the internal details page.
  suite::CreateRFIResponseSchema(ConnectionString());
  suite::SetRFIResponse(ConnectionString(), "17", 4711);
  suite::SetRFIResponse(ConnectionString(), "18", std::nullopt);
  // Only these two labels get texts, so r11's subject reads "Alert Contract-17/3" while r09's type
  // has no text and shows its label name.
  Insert("I18NTEXT", {{"LOCALEID", "1033"}, {"LABEL", Q("TXQCT0518")}, {"TEXT", Q("Alert ")}});
  Insert("I18NTEXT", {{"LOCALEID", "1033"}, {"LABEL", Q("TXQCT0001")}, {"TEXT", Q("Contract")}});
  const std::string site = "http://web.example/suite/";
  struct Case {
    const char* receiver;
    int type;
    const char* header;
    const char* line;
    const char* revision;
    bool supplier;
    // An empty link means the body carries no link at all, as for type 0.
    std::string link;
  } cases[] = {
      {"r11", 11, "17", "3", "", false, site + "Quor/bil/contract/asp/ContractLineDetail.asp?ID=17&ID1=3"},
      {"r12", 12, "17", "", "", false, site + "Quor/bil/contract/asp/ContractHeaderAndLine.asp?ID=17"},
      {"r13", 12, "1&x=1", "", "", false, site + "Quor/bil/contract/asp/ContractHeaderAndLine.asp?ID=1%26x%3D1"},
      {"r09", 9, "42", "", "2", false,
       "http://web%2Eexample/suite/Tendara/bil/response/ASP/QuotationLineList%2Easp?Origin=2&DocType=2&Id=42"
       "&Revision=2"},
      // A counter-offer goes to the supplier's page, one for drafting to the buyer's.
      {"r07", 7, "42", "", "2", true,
       "http://web%2Eexample/suite/Tendara/sil/response/ASP/QuotationLineList%2Easp?Origin=3&DocType=3&Id=42"
       "&Revision=2"},
      {"r17", 17, "42", "", "2", false,
       "http://web%2Eexample/suite/Tendara/bil/response/ASP/QuotationLineList%2Easp?Origin=3&DocType=3&Id=42"
       "&Revision=2"},
      {"r20s", 20, "7", "", "", true, site + "Tendara/sil/response/ASP/ViewRFIDetails.asp?Id=7"},
      {"r20b", 20, "7", "", "", false, site + "Tendara/bil/Response/ASP/ViewInternalRFIDetails.asp?Id=7&Origin=5"},
      {"r21p", 21, "17", "", "", false, site + "Tendara/bil/response/ASP/RFIResponse.asp?Id=17"},
      {"r21n", 21, "18", "", "", false, site + "Tendara/bil/response/ASP/InternalRFIResponseDetails.asp?Id=18"},
      {"r26s", 26, "9", "", "", true, site + "Tendara/sil/response/ASP/PostQuestion.asp?MessageId=9"},
      {"r26b", 26, "9", "", "", false, site + "Tendara/bil/Requirement/ASP/PostQuestion.asp?MessageId=9"},
      {"r99", 0, "5", "", "", false, ""},
  };
  int id = 1;
  for (const Case& c : cases) {
    // Receivers marked as suppliers get user type 6, which chooses the supplier pages for types 7,
    // 20 and 26.
    User(c.receiver, "Gina", "Fox", 1033, c.supplier ? std::vector<int32_t>{6} : std::vector<int32_t>{});
    MailAlert(id++, {{"RECEIVERID", Q(c.receiver)},
                     {"ALERTTYPE", std::to_string(c.type)},
                     {"DOCUMENTHEADERID", Q(c.header)},
                     {"DOCUMENTLINEID", *c.line ? Q(c.line) : "NULL"},
                     {"REVISION", *c.revision ? c.revision : "NULL"},
                     {"SUBJECT", "NULL"},
                     {"BODY", "NULL"}});
  }
  // With language 1041 the greeting puts the last name first ("Fox Gina"), as the rjp body below
  // shows.
  User("rjp", "Gina", "Fox", 1041);
  MailAlert(id++, {{"RECEIVERID", Q("rjp")}, {"ALERTTYPE", "99"}, {"SUBJECT", Q("")}, {"BODY", Q("")}});
  // The mail run executes on a thread of its own.
  OnFreshThread([&] { NewAlert()->SendMailAlerts(); });
  auto got = ByReceiver(server);
  // One mail per case receiver plus the one to rjp.
  ASSERT_EQ(got.size(), std::size(cases) + 1);
  for (const Case& c : cases) {
    const std::string body = got[std::string(c.receiver) + "@example.com"]["parts"][0]["text"];
    EXPECT_EQ(LinkOf(body), c.link) << c.receiver;
  }
  EXPECT_EQ(got["r11@example.com"]["subject"], "Alert Contract-17/3");
  EXPECT_EQ(got["r09@example.com"]["subject"], "Alert TXQCT0143-42/2");
  EXPECT_EQ(got["r99@example.com"]["subject"], "Alert -5");
  const std::string dashes(100, '-');
  EXPECT_EQ(got["r11@example.com"]["parts"][0]["text"],
            "TXQCT0522 Gina Fox,\r\nTXQCT0523\r\n\r\nTXQCT0408\r\n" + dashes + "\r\nTXQCT0524\r\n" + cases[0].link +
                "\r\n\r\nTXQCT0525\r\n" + site + "\r\n\r\nTXQCT0526");
  EXPECT_EQ(got["rjp@example.com"]["parts"][0]["text"],
            "TXQCT0522 Fox Gina,\r\nTXQCT0523\r\n\r\n\r\n" + dashes + "\r\nTXQCT0524\r\n\r\n\r\nTXQCT0525\r\n" + site +
                "\r\n\r\nTXQCT0526");
  // Every row sent in the run is marked MAILSENT.
  EXPECT_EQ(Mailed().size(), std::size(cases) + 1);
}

// A run reads each label once per locale: receivers of two locales get their own texts, and a label changed
// after a run counts from the next run.
TEST_P(Mail, EachReceiverGetsTheLabelsOfItsLocale) {
  SmtpServer server;
  UseRelay(server);
  User("ren");
  // Built by hand to set localeId, which the User helper leaves unset.
  vylenor::MemberUser de;
  de.userId = "rde";
  de.emailAddress = "rde@example.com";
  de.firstName = "Gina";
  de.lastName = "Fox";
  de.localeId = 1031;
  vylenor::AddMembershipUser(ConnectionString(), de);
  Insert("I18NTEXT", {{"LOCALEID", "1033"}, {"LABEL", Q("TXQCT0518")}, {"TEXT", Q("Alert ")}});
  Insert("I18NTEXT", {{"LOCALEID", "1031"}, {"LABEL", Q("TXQCT0518")}, {"TEXT", Q("Hinweis ")}});
  // SUBJECT NULL makes the run compose the subject from the label of the receiver's locale.
  MailAlert(1, {{"RECEIVERID", Q("rde")}, {"SUBJECT", "NULL"}, {"DOCUMENTHEADERID", Q("1")}});
  MailAlert(2, {{"RECEIVERID", Q("ren")}, {"SUBJECT", "NULL"}, {"DOCUMENTHEADERID", Q("2")}});
  // Alert 3 has a sender of locale 1033 but still gets the German text, so labels follow the
  // receiver.
  MailAlert(3, {{"RECEIVERID", Q("rde")}, {"SENDERID", Q("ren")}, {"SUBJECT", "NULL"}, {"DOCUMENTHEADERID", Q("3")}});
  OnFreshThread([&] { NewAlert()->SendMailAlerts(); });
  // Changed after the first run, so only mails of the second run may show the new text.
  Exec("UPDATE I18NTEXT SET TEXT = 'Changed ' WHERE LOCALEID = 1033 AND LABEL = 'TXQCT0518'");
  MailAlert(4, {{"RECEIVERID", Q("ren")}, {"SUBJECT", "NULL"}, {"DOCUMENTHEADERID", Q("4")}});
  OnFreshThread([&] { NewAlert()->SendMailAlerts(); });
  std::vector<std::string> subjects;
  for (const auto& m : server.Messages()) subjects.push_back(ParseMail(m.path)["subject"]);
  // rde's alerts 1 and 3 come before ren's alert 2, so the run does not mail rows in ALERTERID
  // order.
  EXPECT_EQ(subjects, (std::vector<std::string>{"Hinweis TXQCT0001-1", "Hinweis TXQCT0001-3", "Alert TXQCT0001-2",
                                                "Changed TXQCT0001-4"}));
}

TEST_P(Mail, TheRunMailsDueAlertsOnceAndSkipsWhatItCannotMail) {
  // The server refuses delivery to rc, so alert 15 fails at sending.
  SmtpServer server({.refuse = {"rc@example.com"}});
  UseRelay(server);
  for (const char* u : {"ra", "rb", "rc", "rd", "sy"}) User(u);
  MailAlert(1, {{"RECEIVERID", Q("ra")}});
  // Notification type 3 is mailed as well; type 1 (alert 12) is not.
  MailAlert(2, {{"RECEIVERID", Q("ra")}, {"NOTIFICATIONTYPE", "3"}});
  MailAlert(3, {{"RECEIVERID", Q("ra")}});
  MailAlert(4, {{"RECEIVERID", Q("rb")}});
  MailAlert(5, {{"RECEIVERID", Q("rz")}});                         // not in the directory
  MailAlert(6, {{"RECEIVERID", Q("ra")}, {"SENDERID", Q("sx")}});  // sender not in the directory
  MailAlert(7, {{"RECEIVERID", Q("rb")}, {"SENDERID", "NULL"}});
  MailAlert(8, {{"RECEIVERID", Q("rb")}, {"SENDERID", Q("sy")}});
  MailAlert(9, {{"RECEIVERID", Q("ra")}, {"ACTIVATIONDATE", Lit(DaysFromToday(1))}});
  // Already marked, so it is counted below but not sent again; this is why eight messages go out
  // while nine rows are marked.
  MailAlert(10, {{"RECEIVERID", Q("ra")}, {"MAILSENT", "1"}});
  MailAlert(11, {{"RECEIVERID", Q("ra")}, {"EXPIRED", "1"}});
  MailAlert(12, {{"RECEIVERID", Q("ra")}, {"NOTIFICATIONTYPE", "1"}});
  MailAlert(13, {{"RECEIVERID", Q("ra")}, {"EXPIRATIONDATE", Lit(DaysFromToday(-1))}});
  MailAlert(14, {{"RECEIVERID", Q("rd")}, {"SUBJECT", Q("Kept")}, {"BODY", "NULL"}});
  MailAlert(15, {{"RECEIVERID", Q("rc")}});  // refused by the server
  MailAlert(16, {{"RECEIVERID", Q("rd")}, {"ALERTTYPE", "12"}});
  OnFreshThread([&] { NewAlert()->SendMailAlerts(); });
  // Not marked: 5 and 6 (user not in the directory), 9 (not yet active), 11 (expired), 12 (not a
  // mail type), 13 (past its expiration date) and 15 (refused).
  EXPECT_EQ(Mailed(), (std::vector<std::string>{"1", "2", "3", "4", "7", "8", "10", "14", "16"}));
  std::vector<std::string> envelopes;
  for (const auto& m : server.Messages()) envelopes.push_back(m.to[0] + " from " + m.from);
  // Alert 7 without a sender uses the originating address; alert 8 comes from its sender, sy.
  EXPECT_EQ(envelopes, (std::vector<std::string>{
                           "ra@example.com from alerts@example.com", "ra@example.com from alerts@example.com",
                           "ra@example.com from alerts@example.com", "rb@example.com from alerts@example.com",
                           "rb@example.com from alerts@example.com", "rb@example.com from sy@example.com",
                           "rd@example.com from alerts@example.com", "rd@example.com from alerts@example.com"}));
  bool kept = false;
  for (const auto& m : server.Messages()) {
    auto p = ParseMail(m.path);
    if (p["subject"] == "Kept") {
      kept = true;
      // A stored subject is kept while a NULL body is still composed, starting with the greeting.
      EXPECT_EQ(p["parts"][0]["text"].get<std::string>().rfind("TXQCT0522 Gina Fox,", 0), 0u);
    }
  }
  EXPECT_TRUE(kept);
  bool logged = false;
  // The refused row must be logged with its identifier.
  for (const auto& l : LogLines()) logged = logged || l.find("ALERTERID = 15") != std::string::npos;
  EXPECT_TRUE(logged);
  // What was skipped is selected again.
  OnFreshThread([&] { NewAlert()->SendMailAlerts(); });
  EXPECT_EQ(server.Messages().size(), 8u);
}

TEST_P(Mail, AReceiverWithoutAddressIsMarkedWithoutAMail) {
  SmtpServer server;
  UseRelay(server);
  // An empty address is stored, not replaced by the default.
  User("ne", "Gina", "Fox", 1033, {}, "");
  MailAlert(1, {{"RECEIVERID", Q("ne")}});
  OnFreshThread([&] { NewAlert()->SendMailAlerts(); });
  EXPECT_TRUE(server.Messages().empty());
  // The row is marked although no message was sent.
  EXPECT_EQ(Mailed(), std::vector<std::string>{"1"});
}

ZEQO_INSTANTIATE_DATABASE_TEST(Mail);

// The directory's user class with every bind recorded: the real class, created from its library, behind an
// object that passes each call on and notes the user a bind asks for.
std::vector<std::string> g_binds;

// Forwards every call to the real user object and notes the first argument of each BindAs.
class RecordingUser final : public com::Object {
 public:
  explicit RecordingUser(com::ObjectPtr inner) : inner_(std::move(inner)) {}
  Variant Invoke(std::string_view name, com::DispKind kind, std::span<Variant> args) override {
    if (name == "BindAs" && !args.empty()) g_binds.push_back(args[0].ToString());
    return inner_->Invoke(name, kind, args);
  }
  // Reports the real class name so the wrapper looks like the wrapped object.
  const char* ClassName() const override { return inner_->ClassName(); }

 private:
  com::ObjectPtr inner_;
};

class MailBinds : public Mail {
 protected:
  // Replaces the registered factory for the directory's user class with one that wraps each real
  // object in RecordingUser.
  void SetUp() override {
    Mail::SetUp();
    // Skips the work when the base setup skipped or failed.
    if (IsSkipped() || HasFatalFailure()) return;
    // Looks up the registered entry to learn which library and progid to load the real class from.
    auto entry = com::LookupClass("VylMembership.User");
    ASSERT_TRUE(entry);
    void* library = ::dlopen(entry->library.c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr);
    using GetClassObject = int (*)(const char*, const void**);
    auto get = reinterpret_cast<GetClassObject>(::dlsym(library, "DllGetClassObject"));
    const void* found = nullptr;
    // The class object is looked up through the library's DllGetClassObject; its create function
    // builds the real user.
    ASSERT_TRUE(get && get(entry->progid.c_str(), &found) == com::kS_OK && found);
    auto create = static_cast<const com::ClassEntry*>(found)->create;
    // Clears binds recorded by earlier tests.
    g_binds.clear();
    com::RegisterFactory("VylMembership.User", [create] { return std::make_shared<RecordingUser>(create()); });
  }
  void TearDown() override {
    // Removed before the base teardown so later tests get the real class again.
    com::UnregisterFactory("VylMembership.User");
    Mail::TearDown();
  }
};

// The directory is asked only when the receiver or the sender changes from one row to the next.
TEST_P(MailBinds, EachReceiverAndSenderIsBoundOnce) {
  SmtpServer server;
  UseRelay(server);
  for (const char* u : {"ra", "rb", "rc", "sy"}) User(u);
  MailAlert(1, {{"RECEIVERID", Q("ra")}});
  MailAlert(2, {{"RECEIVERID", Q("ra")}});
  MailAlert(3, {{"RECEIVERID", Q("ra")}});
  MailAlert(4, {{"RECEIVERID", Q("rb")}});
  // Alerts 5 to 7 share sender sy while the receiver changes from rb to rc, so sy must be bound
  // only once.
  MailAlert(5, {{"RECEIVERID", Q("rb")}, {"SENDERID", Q("sy")}});
  MailAlert(6, {{"RECEIVERID", Q("rb")}, {"SENDERID", Q("sy")}});
  MailAlert(7, {{"RECEIVERID", Q("rc")}, {"SENDERID", Q("sy")}});
  OnFreshThread([&] { NewAlert()->SendMailAlerts(); });
  // One bind per receiver (ra for 1 to 3, rb for 4 to 6, rc for 7) and one for sy; rows without a
  // sender bind none.
  EXPECT_EQ(g_binds, (std::vector<std::string>{"ra", "rb", "sy", "rc"}));
  EXPECT_EQ(Mailed(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  std::vector<std::string> envelopes;
  for (const auto& m : server.Messages()) envelopes.push_back(m.to[0] + " from " + m.from);
  EXPECT_EQ(envelopes, (std::vector<std::string>{
                           "ra@example.com from alerts@example.com", "ra@example.com from alerts@example.com",
                           "ra@example.com from alerts@example.com", "rb@example.com from alerts@example.com",
                           "rb@example.com from sy@example.com", "rb@example.com from sy@example.com",
                           "rc@example.com from sy@example.com"}));
}

// A row that cannot be mailed (a line break stored in its subject or in an address the directory holds, no
// receiver, a receiver whose locale cannot be read for its labels) is logged with its alert and left unmarked;
// the rows after it are mailed, the run counts the failures, and no header such a row carried reached the server.
TEST_P(Mail, ARowThatCannotBeMailedIsLoggedAndSkippedAndTheRestIsMailed) {
  SmtpServer server;
  UseRelay(server);
  User("ra");
  User("rb");
  User("rl");
  // Set directly, because the User helper always stores a locale.
  Exec("UPDATE VYLMEMBERUSER SET LOCALEID = NULL WHERE USERID = 'rl'");
  User("rn", "Gina", "Fox", 1033, {}, "rn@example.com\nBcc: x@y");
  // The line break here is in the sender's address, not the receiver's.
  User("sn", "Gina", "Fox", 1033, {}, "sn@example.com\r\nBcc: x@y");
  MailAlert(1, {{"RECEIVERID", Q("ra")}, {"SUBJECT", Q("Hi\r\nBcc: x@y")}});
  MailAlert(2, {{"RECEIVERID", Q("ra")}, {"SUBJECT", Q("Hi\nBcc: x@y")}});
  // CRLF, LF alone and CR alone in the subject must each be refused.
  MailAlert(3, {{"RECEIVERID", Q("ra")}, {"SUBJECT", Q("Hi\rBcc: x@y")}});
  MailAlert(4, {{"RECEIVERID", Q("ra")}});
  MailAlert(5, {{"RECEIVERID", Q("rb")}, {"SENDERID", Q("sn")}});
  MailAlert(6, {{"RECEIVERID", Q("rb")}});
  MailAlert(7, {{"RECEIVERID", Q("rn")}});
  MailAlert(8, {{"RECEIVERID", "NULL"}});
  // SUBJECT NULL forces the label lookup, which needs the receiver's locale.
  MailAlert(9, {{"RECEIVERID", Q("rl")}, {"SUBJECT", "NULL"}});
  OnFreshThread([&] { NewAlert()->SendMailAlerts(); });
  // Only alerts 4 and 6 have nothing wrong with them.
  EXPECT_EQ(Mailed(), (std::vector<std::string>{"4", "6"}));
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& m : got) {
    EXPECT_EQ(m.to.size(), 1u);
    // No header carried by a refused row, and none of its text, appears in the data that was sent.
    EXPECT_EQ(m.data.find("Bcc"), std::string::npos);
    EXPECT_EQ(m.data.find("x@y"), std::string::npos);
  }
  EXPECT_EQ(got[0].to[0], "ra@example.com");
  EXPECT_EQ(got[1].to[0], "rb@example.com");
  const std::vector<std::string> log = LogLines();
  auto logged = [&](const std::string& text) {
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  // Each of the seven failed rows is logged with its identifier and left unmarked, so the next run
  // selects it again.
  for (const char* id : {"1", "2", "3", "5", "7", "8", "9"})
    EXPECT_TRUE(logged("ALERTERID = " + std::string(id) + "; the alert is left unmarked")) << id;
  // The run ends with the count of failures, seven here.
  EXPECT_TRUE(logged("7 alert(s) could not be mailed"));
}

// Runs the MailBinds tests once per database engine parameter.
ZEQO_INSTANTIATE_DATABASE_TEST(MailBinds);

}  // namespace
}  // namespace general_test
