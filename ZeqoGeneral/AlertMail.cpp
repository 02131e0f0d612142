// "ZeqoGeneral.Alert": the mail run, the subjects, bodies and links of alert mails, and the mail itself.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "AlertClass.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_I18NText.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoUtility/Parameter.h"
#include "ZeqoUtility/String.h"
#include "ZeqoUtility/VylsWrapper.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dictionary.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneral {

namespace {

using com::Variant;
namespace fs = std::filesystem;

constexpr const char* kClass = "ZeqoGeneral.Alert";
// Source named in every error that Refuse raises from SendMail.
constexpr const char* kSendMail = "ZeqoGeneral.Alert.SendMail";
// Passed to the receiver's HasUserType to choose the supplier-side page for alert types 20 and 26.
constexpr int32_t kSupplierUserType = 6;

// The label code added after the common subject label. Any other type yields nullptr, and the
// subject then carries only the common label.
const char* SubjectLabel(int32_t type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 16: return "TXQCT0520";
    case 7: case 17: return "TXQCT0521";
    case 8: case 10: case 11: case 12: case 13: case 14: case 15: case 18: return "TXQCT0001";
    case 9: return "TXQCT0143";
    case 19: case 20: case 21: return "TXQCT0667";
    case 22: case 23: case 28: return "TXQCT0688";
    case 24: return "TXQCT0689";
    case 25: return "TXQCT0690";
    case 26: return "TXQCT0724";
    case 27: return "TXQCT0723";
    default: return nullptr;
  }
}

// The body label of types 1 to 28.
constexpr const char* kBodyLabels[28] = {
    "TXQCT0383", "TXQCT0384", "TXQCT0390", "TXQCT0385", "TXQCT0386", "TXQCT0395", "TXQCT0387",
    "TXQCT0388", "TXQCT0389", "TXQCT0396", "TXQCT0408", "TXQCT0409", "TXQCT0410", "TXQCT0411",
    "TXQCT0412", "TXQCT0650", "TXQCT0652", "TXQCT0654", "TXQCT0663", "TXQCT0661", "TXQCT0665",
    "TXQCT0684", "TXQCT0685", "TXQCT0686", "TXQCT0687", "TXQCT0724", "TXQCT0723", "TXQCT0744"};

// Page paths are appended to the site address by GetSiteLink. Paths that end in "=" take the
// encoded header directly after them.
constexpr const char* kRfqPage = "Tendara/bil/requirement/asp/RFQHeaderAndLine.asp?RFQHeaderId=";
constexpr const char* kSentRfqPage = "Tendara/sil/response/ASP/RFQHeaderAndLineView.asp?Id=";
constexpr const char* kContractPage = "Quor/bil/contract/asp/ContractHeaderAndLine.asp?ID=";
constexpr const char* kCounterOfferPage = "Tendara/sil/response/ASP/QuotationLineList.asp?Origin=3&DocType=3";
constexpr const char* kDraftCounterOfferPage = "Tendara/bil/response/ASP/QuotationLineList.asp?Origin=3&DocType=3";
constexpr const char* kAuditSupplierPage = "Tendara/SIL/Audit/ASP/AuditScheduleDetails.asp?AuditId=";
constexpr const char* kAuditBuyerPage = "Tendara/BIL/Audit/ASP/AuditScheduleDetails.asp?AuditId=";
constexpr const char* kBuyerQuestionPage = "Tendara/bil/Requirement/ASP/PostQuestion.asp?MessageId=";

// A value appended to a link: every byte outside the unreserved URL characters percent-encoded, so that a
// header, line or revision text cannot add query parameters or break the link (numbers are unchanged).
std::string QueryValue(const std::string& v) {
  // Example: "A 1/2" becomes "A%201%2F2". Letters, digits and -._~ pass through unchanged.
  std::string out;
  for (unsigned char c : v) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      // Four bytes hold "%XX" plus the terminator. Iterating unsigned char keeps bytes of 0x80 and
      // above as two hex digits and keeps isalnum defined for them.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Either CR or LF counts as a line break.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Marked noreturn so that callers can refuse inside a branch without a return after it.
[[noreturn]] void Refuse(const std::string& text) { com::Raise(com::err::InvalidCall, kSendMail, text); }

std::string Text(const com::ObjectPtr& user, const char* property) {
  return com::GetProperty(user, property).ToString();
}

// The text of a field, NULL read as empty.
std::string TextOrEmpty(const Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString(); }

// The installation's attachment tree, resolved.
fs::path AttachmentTree() {
  // The attachment root is the installation directory joined with Quor/FILESTORAGE/USERDATA. It is
  // resolved weakly, so its tail need not exist.
  com::ObjectPtr config = Lib::GetComponent("Vylenor.Configuration");
  com::CallMethod(config, "InitializeSettings");
  const std::string install = com::CallMethod(config, "InstallDirectory").ToString();
  // An empty directory is refused instead of letting the root resolve relative to the working
  // directory.
  if (install.empty()) Refuse("The configuration names no installation directory, so no file can be attached");
  std::error_code ec;
  fs::path tree = fs::weakly_canonical(fs::path(install) / "Quor" / "FILESTORAGE" / "USERDATA", ec);
  if (ec) Refuse("The attachment folder of the installation cannot be resolved");
  return tree;
}

// The path resolved (links followed) when it lies inside the tree; refused otherwise.
std::string InsideTree(const fs::path& tree, const std::string& path) {
  // A path holding a NUL byte is refused along with an empty one.
  if (path.empty() || path.find('\0') != std::string::npos) Refuse("An attachment path is empty");
  std::error_code ec;
  // Canonicalising resolves ".." and links before the comparison. A relative path is refused even
  // when it resolves.
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec || !fs::path(path).is_absolute()) Refuse("The attachment \"" + path + "\" is not a full path");
  // The comparison walks path components, not characters. With the root /d/USERDATA,
  // /d/USERDATA2/f is refused, and /d/USERDATA/../x/f resolves to /d/x/f and is refused.
  auto t = tree.begin();
  auto q = p.begin();
  // An empty component of the root, as a trailing separator yields, ends the comparison.
  for (; t != tree.end() && !t->empty(); ++t, ++q)
    if (q == p.end() || *q != *t) Refuse("The attachment \"" + path + "\" is outside the attachment folder");
  // A path equal to the root itself is refused; an attachment must lie below the root.
  if (q == p.end()) Refuse("The attachment \"" + path + "\" is outside the attachment folder");
  return p.string();
}

}  // namespace

// The locale comes from the receiver's LocaleId on each call, so m_oReceiver must be set. Inside a
// run the key is the locale, a space, and the code, for example "12 TXQCT0518".
std::string Alert::Label(const std::string& code) {
  const std::string locale = Text(m_oReceiver, "LocaleId");
  const int32_t localeId = Variant(locale).ToLong();
  // Outside a mail run every call reads the label afresh.
  if (!m_runLabels) return Lib::GetI18NText(code, localeId, "ZeqoGeneral.Alert.GetI18NText");
  const std::string key = std::to_string(localeId) + " " + code;
  if (auto it = m_runLabels->find(key); it != m_runLabels->end()) return it->second;
  std::string text = Lib::GetI18NText(code, localeId, "ZeqoGeneral.Alert.GetI18NText");
  m_runLabels->emplace(key, text);
  return text;
}

// Reads unexpired, unmailed, currently active alerts of notification type 2 or 3, ordered by
// receiver and then sender, so a user object is fetched only when the id changes. For each row it
// resolves the users, composes any missing subject or body, claims the row, and mails it.
void Alert::SendMailAlerts() {
  ZEQO_CALL_SCOPE;
  // The labels are read once per run and locale: a run's mails agree, and a changed label counts from the next run.
  struct RunLabels {
    std::optional<std::map<std::string, std::string>>& labels;
    // The guard opens the label cache for this run and clears it in its destructor, also when Run
    // throws.
    explicit RunLabels(std::optional<std::map<std::string, std::string>>& l) : labels(l) { labels.emplace(); }
    ~RunLabels() { labels.reset(); }
  } runLabels(m_runLabels);
  Lib::Query::Run(kClass, "SendMailAlerts", [&](Lib::Query& q) {
    // User objects are cleared at the start so that none carries over from an earlier call.
    m_oReceiver.reset();
    m_oSender.reset();
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    ZeqoUtility::IString& sql = q.Sql();
    const std::string now = f.Date(com::Date::Now());
    sql.Add("SELECT RECEIVERID,SENDERID,SUBJECT,BODY,ALERTTYPE,DOCUMENTHEADERID,DOCUMENTLINEID,ALERTERID,REVISION");
    sql.Add(" FROM ALERT WHERE EXPIRED=0 AND (NOTIFICATIONTYPE = ");
    sql.Add("2");
    sql.Add(" OR NOTIFICATIONTYPE = ");
    sql.Add("3");
    sql.Add(") AND MAILSENT = 0");
    sql.Add(" AND ACTIVATIONDATE <=");
    sql.Add(now);
    sql.Add(" AND (EXPIRATIONDATE >=");
    sql.Add(now);
    sql.Add(" OR EXPIRATIONDATE IS NULL)");
    sql.Add(" ORDER BY RECEIVERID,SENDERID");
    auto rs = q.Open(sql.Value(), Lib::Cursor::ForwardOnly);
    q.ReleaseSql();

    std::string previousReceiver, previousSender;
    // The flags make the first row always load its users, even when its id equals the empty
    // initial text.
    bool receiverKnown = false, senderKnown = false;
    int32_t failed = 0;
    for (; !rs->EOF_(); rs->MoveNext()) {
      const Variant id = rs->Collect(Variant("ALERTERID"));
      bool claimed = false;
      try {
        const Variant receiverField = rs->Collect(Variant("RECEIVERID"));
        const Variant senderField = rs->Collect(Variant("SENDERID"));
        // A NULL sender reads as none, as SUBJECT and BODY do; a NULL receiver fails this row only.
        const std::string sender = TextOrEmpty(senderField);
        if (receiverField.IsNull()) com::Raise(com::err::InvalidNull, kClass, "The alert has no receiver");
        const std::string receiver = receiverField.ToString();
        if (!receiverKnown || receiver != previousReceiver) {
          previousReceiver = receiver;
          receiverKnown = true;
          m_oReceiver.reset();
          // An empty receiver id leaves m_oReceiver null, and the row is then skipped.
          if (!receiver.empty()) m_oReceiver = Lib::GetUserObject(receiver);
        }
        // An empty sender causes no lookup. SendMail then falls back to the configured originating
        // address.
        if (!sender.empty() && (!senderKnown || sender != previousSender)) {
          previousSender = sender;
          senderKnown = true;
          m_oSender.reset();
          m_oSender = Lib::GetUserObject(sender);
        }
        std::string subject = TextOrEmpty(rs->Collect(Variant("SUBJECT")));
        std::string body = TextOrEmpty(rs->Collect(Variant("BODY")));
        if (!m_oReceiver || (!sender.empty() && !m_oSender)) continue;  // selected again by the next run
        // Stored texts are used as they are; only an empty subject or body is composed from the
        // type and document ids.
        if (subject.empty() || body.empty()) {
          const int32_t type = rs->Collect(Variant("ALERTTYPE")).ToLong();
          const std::string header = rs->Collect(Variant("DOCUMENTHEADERID")).ToString();
          const std::string line = TextOrEmpty(rs->Collect(Variant("DOCUMENTLINEID")));
          const std::string revision = TextOrEmpty(rs->Collect(Variant("REVISION")));
          if (subject.empty()) subject = GetSubjectForMail(type, header, line, revision);
          if (body.empty()) body = FormMailBody(type, header, line, revision);
        }
        const std::string to = Text(m_oReceiver, "EMailAddress");
        // The missing address is logged, but the row goes on. It is claimed, and SendMail returns
        // at once on the empty receiver, so the alert stays marked.
        if (to.empty()) {
          try {
            com::Raise(com::err::InvalidCall, kClass, "The receiver has no mail address; the alert is marked as mailed");
          } catch (...) {
            Lib::LogPendingError("ZeqoGeneral.Alert.SendMailAlerts", Variant("ALERTERID = " + id.ToString()));
          }
        }
        // Claimed before it is mailed: of two runs at once, only the one whose mark changed the row mails it.
        if (!UpdateMailSentFlag(id.ToLong())) continue;
        // Set only after a successful claim, so the handler releases only a mark that this run
        // made.
        claimed = true;
        SendMail(to, sender.empty() ? std::string() : Text(m_oSender, "EMailAddress"), subject, body);
      } catch (...) {
        // One row's failure is logged with its alert and leaves it for the next run; the run goes on.
        ++failed;
        if (claimed) {
          // A failed release is swallowed so that the row is still logged and the loop continues.
          try {
            UpdateMailSentFlag(id.ToLong(), false);
          } catch (...) {
          }
        }
        Lib::LogPendingError("ZeqoGeneral.Alert.SendMailAlerts",
                             Variant("ALERTERID = " + TextOrEmpty(id) + "; the alert is left unmarked"));
      }
    }
    // One summary entry follows the loop when any row failed. The error is raised and caught at
    // once, so the run itself ends without raising.
    if (failed > 0) {
      try {
        com::Raise(com::err::InvalidCall, kClass, std::to_string(failed) + " alert(s) could not be mailed");
      } catch (...) {
        Lib::LogPendingError("ZeqoGeneral.Alert.SendMailAlerts", Variant("the run went on with the other alerts"));
      }
    }
  });
}

// An empty receiver returns without sending. A line break in the receiver, sender or subject is
// refused, but the body may hold them. All attachment paths are checked before the message is
// filled.
void Alert::SendMail(const std::string& i_sReceiverID, const std::string& i_sSenderID, const std::string& i_sSubject,
                     const std::string& i_sBody, const Variant& i_aFilePaths) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "SendMail", [&](Lib::Query&) {
    com::ObjectPtr message = com::CreateObject("CDO.Message");
    if (i_sReceiverID.empty()) return;
    if (HasLineBreak(i_sReceiverID)) Refuse("The receiver address holds a line break");
    if (HasLineBreak(i_sSenderID)) Refuse("The sender address holds a line break");
    if (HasLineBreak(i_sSubject)) Refuse("The subject holds a line break");
    // Every path is checked before anything of the mail is built.
    std::vector<std::string> files;
    if (!i_aFilePaths.IsMissing()) {
      if (!i_aFilePaths.IsArray()) com::Raise(com::err::TypeMismatch);
      const com::SafeArray& paths = i_aFilePaths.Arr();
      // Attachments must come as a one-dimensional array with lower bound 0.
      if (paths.Dims() != 1 || paths.LBound() != 0) com::Raise(com::err::Subscript);
      // The root is resolved only when the array has at least one element, so an empty array needs
      // no configuration.
      const fs::path tree = paths.UBound() >= 0 ? AttachmentTree() : fs::path();
      for (int32_t i = 0; i <= paths.UBound(); ++i) {
        const std::string path = paths.At(i).ToString();
        InsideTree(tree, path);
        files.push_back(path);
      }
    }
    std::string sender = i_sSenderID;
    // An empty sender is replaced by the ORIGINATINGEMAIL parameter.
    if (sender.empty()) {
      auto parameter =
          com::Offering<ZeqoUtility::IParameter>(com::CreateObject("ZeqoUtility.Parameter"), "ZeqoUtility.Parameter");
      sender = parameter->GetParameter("ORIGINATINGEMAIL");
      parameter.reset();
    }
    com::PutProperty(message, "From", Variant(sender));
    com::PutProperty(message, "To", Variant(i_sReceiverID));
    com::PutProperty(message, "Subject", Variant(i_sSubject));
    com::PutProperty(message, "TextBody", Variant(i_sBody));
    for (const std::string& path : files) com::CallMethod(message, "AddAttachment", {Variant(path)});
    // Sending comes last, after the headers, body and every attachment are set.
    com::CallMethod(message, "Send");
  });
}

// Example: type 9, header "H1", line "2" and an empty revision give the text of TXQCT0518, then
// that of TXQCT0143, then "-H1/2". The query's string builder serves only to join the parts.
std::string Alert::GetSubjectForMail(int32_t type, const std::string& header, const std::string& line,
                                     const std::string& revision) {
  return Lib::Query::Run(kClass, "GetSubjectForMail", [&](Lib::Query& q) {
    ZeqoUtility::IString& s = q.Sql();
    s.Add(Label("TXQCT0518"));
    if (const char* label = SubjectLabel(type)) s.Add(Label(label));
    s.Add("-");
    s.Add(header);
    if (!line.empty()) s.Add("/" + line);
    if (!revision.empty()) s.Add("/" + revision);
    return s.Value();
  });
}

std::string Alert::FormMailBody(int32_t type, const std::string& header, const std::string& line,
                                const std::string& revision) {
  return Lib::Query::Run(kClass, "FormMailBody", [&](Lib::Query& q) {
    ZeqoUtility::IString& s = q.Sql();
    // A receiver whose LanguageId is 1041 is greeted with the last name before the first.
    const bool family = com::GetProperty(m_oReceiver, "LanguageId").ToLong() == 1041;
    const std::string first = Text(m_oReceiver, "FirstName"), last = Text(m_oReceiver, "LastName");
    s.Add(Label("TXQCT0522"));
    s.Add(" ");
    s.Add(family ? last + " " + first : first + " " + last);
    s.Add(",");
    s.Add(GetCrLf(1));
    s.Add(Label("TXQCT0523"));
    s.Add(GetCrLf(2));
    std::string link;
    // A type outside 1 to 28 gets no type text and an empty link line. Each type inside the range
    // has a case in the switch below.
    if (type >= 1 && type <= 28) {
      // The array is indexed from 0, so type 9 reads element 8, "TXQCT0389".
      s.Add(Label(kBodyLabels[type - 1]));
      // The header is encoded once, and the encoded form is shared by every link.
      const std::string h = QueryValue(header);
      auto supplierSide = [&] {
        Variant userType(kSupplierUserType);
        return com::CallMethod(m_oReceiver, "HasUserType", {userType}).ToBool();
      };
      auto versioned = [&](const char* page, bool escape) {
        // Page P, header "Q-1" and revision "2" give site+P+"&Id=Q-1&Revision=2". Escaping then
        // turns every dot of the whole link, the site address included, into %2E.
        std::string l = GetSiteLink(Variant(page)) + "&Id=" + h + "&Revision=" + QueryValue(revision);
        return escape ? EscapeDotsInLink(l) : l;
      };
      switch (type) {
        case 1: case 2: case 3: case 6: case 16: link = GetSiteLink(Variant(kRfqPage)) + h; break;
        case 4: case 5: link = GetSiteLink(Variant(kSentRfqPage)) + h; break;
        case 7: link = versioned(kCounterOfferPage, true); break;
        case 17: link = versioned(kDraftCounterOfferPage, true); break;
        case 9: link = versioned("Tendara/bil/response/ASP/QuotationLineList.asp?Origin=2&DocType=2", true); break;
        case 8: case 10: case 12: case 13: case 14: case 15: case 18:
          link = GetSiteLink(Variant(kContractPage)) + h;
          break;
        case 11:
          link = GetSiteLink(Variant("Quor/bil/contract/asp/ContractLineDetail.asp?ID=")) + h + "&ID1=" +
                 QueryValue(line);
          break;
        case 19: link = GetSiteLink(Variant("Tendara/bil/requirement/ASP/RFIDetails.asp?Id=")) + h; break;
        case 20:
          link = supplierSide()
                     ? GetSiteLink(Variant("Tendara/sil/response/ASP/ViewRFIDetails.asp?Id=")) + h
                     : GetSiteLink(Variant("Tendara/bil/Response/ASP/ViewInternalRFIDetails.asp?Id=")) + h +
                           "&Origin=5";
          break;
        case 21: {
          // Type 21 asks the response component for the BUSINESSPARTNERID of the response whose id
          // is the header text. A non-blank partner picks the external response page; a missing or
          // blank one picks the internal page.
          com::ObjectPtr response = Lib::GetComponent("HalvexResponse.RFIResponse");
          auto criteria = com::Dictionary::New();
          criteria->Add("RESPONSEID", header);
          Variant criteriaArg(criteria);
          Variant fields = com::ArrayOf({"BUSINESSPARTNERID"});
          Variant result = com::CallMethod(response, "GetResponseDetails", {criteriaArg, fields});
          auto details = result.IsObject() ? result.As<com::Dictionary>() : nullptr;
          // A result that is not a dictionary raises, which fails only this row in SendMailAlerts.
          if (!details) com::Raise(com::err::TypeMismatch);
          const Variant* partner = details->Find(Variant("BUSINESSPARTNERID"));
          const bool external = partner && !com::Trim(TextOrEmpty(*partner)).empty();
          link = GetSiteLink(Variant(external ? "Tendara/bil/response/ASP/RFIResponse.asp?Id="
                                              : "Tendara/bil/response/ASP/InternalRFIResponseDetails.asp?Id=")) +
                 h;
          break;
        }
        case 22: case 28: link = GetSiteLink(Variant(kAuditSupplierPage)) + h; break;
        case 23: case 25: link = GetSiteLink(Variant(kAuditBuyerPage)) + h; break;
        case 24: link = GetSiteLink(Variant("Tendara/BIL/Audit/ASP/AuditSheet.asp?AuditId=")) + h; break;
        case 26:
          link = supplierSide() ? GetSiteLink(Variant("Tendara/sil/response/ASP/PostQuestion.asp?MessageId=")) + h
                                : GetSiteLink(Variant(kBuyerQuestionPage)) + h;
          break;
        case 27: link = GetSiteLink(Variant(kBuyerQuestionPage)) + h; break;
      }
    }
    s.Add(GetCrLf(1));
    s.Add(GetLine(100));
    s.Add(GetCrLf(1));
    s.Add(Label("TXQCT0524"));
    s.Add(GetCrLf(1));
    s.Add(link);
    s.Add(GetCrLf(2));
    s.Add(Label("TXQCT0525"));
    s.Add(GetCrLf(1));
    // An empty page yields the bare site address.
    s.Add(GetSiteLink(Variant("")));
    s.Add(GetCrLf(2));
    s.Add(Label("TXQCT0526"));
    return s.Value();
  });
}

// Count pairs of CR and LF. A count of zero or less gives an empty text.
std::string Alert::GetCrLf(int32_t count) {
  return Lib::Query::Run(kClass, "GetCrLf", [&](Lib::Query& q) {
    ZeqoUtility::IString& s = q.Sql();
    for (int32_t i = 0; i < count; ++i) s.Add("\r\n");
    return s.Value();
  });
}

// The dashes rule off the type text from the link part of the body. FormMailBody asks for 100.
std::string Alert::GetLine(int32_t count) {
  return Lib::Query::Run(kClass, "GetLine", [&](Lib::Query& q) {
    ZeqoUtility::IString& s = q.Sql();
    for (int32_t i = 0; i < count; ++i) s.Add("-");
    return s.Value();
  });
}

// A missing page returns an empty text without creating the wrapper. Otherwise the page is
// appended to the site address with no separator added.
std::string Alert::GetSiteLink(const Variant& page) {
  return Lib::Query::Run(kClass, "GetSiteLink", [&](Lib::Query&) -> std::string {
    if (page.IsMissing()) return {};
    auto wrapper = Lib::GetComponentAs<ZeqoUtility::IVylsWrapper>("ZeqoUtility.VylsWrapper");
    std::string url = wrapper->GetSiteUrl() + page.ToString();
    wrapper.reset();
    return url;
  });
}

// Claiming updates only a row whose MAILSENT is still 0, so when two runs mark the same alert,
// only the first affects 1 row and gets true. Releasing clears the mark unconditionally and
// reports whether a row matched.
bool Alert::UpdateMailSentFlag(int32_t alertId, bool sent) {
  bool changed = false;
  Lib::Query::Run(kClass, "UpdateMailSentFlag", [&](Lib::Query& q) {
    const std::string id = Lib::ThreadFormatter().Long(alertId);
    Variant affected;
    q.Ado().Execute(sent ? "UPDATE ALERT SET MAILSENT = 1 WHERE ALERTERID = " + id + " AND MAILSENT = 0"
                         : "UPDATE ALERT SET MAILSENT = 0 WHERE ALERTERID = " + id,
                    affected);
    changed = affected.ToLong() > 0;
  });
  return changed;
}

// Example: "a.b?x=1.2" becomes "a%2Eb?x=1%2E2". The reserve only sizes the first allocation, and
// the string grows as needed.
std::string Alert::EscapeDotsInLink(const std::string& link) {
  std::string out;
  out.reserve(link.size() + 8);
  for (char c : link) {
    if (c == '.') {
      out += "%2E";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ZeqoGeneral
