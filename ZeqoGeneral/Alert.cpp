// "ZeqoGeneral.Alert": raising, listing, reading, changing, expiring and deleting alert records.
#include <string>

#include "AlertClass.h"
#include "Classes.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_I18NText.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Values.h"
#include "ZeqoUtility/String.h"
#include "ado/Ado.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneral {

namespace {

using com::Variant;

// Source name handed to Lib::Query::Run together with each member's own name.
constexpr const char* kClass = "ZeqoGeneral.Alert";
// Each entry RaiseAlerts reads is an array whose elements 0 to 10 are all read, so entryOf
// requires its upper bound to reach at least 10.
constexpr int32_t kAlertEntrySize = 11;

// A subscription flag is set when it holds 1, as the selections compare it ("WEBALERT = 1").
bool IsSet(const Variant& flag) { return !flag.IsNull() && flag.LooksNumeric() && flag.ToDouble() == 1; }

// The alert types of a document type, as a condition; empty for a type without a group.
std::string AlertTypeGroup(int32_t documentType) {
  // The types of each group in the order they appear in the condition. For Contract the result is
  // " AND (ALERTTYPE = 10 OR ALERTTYPE = 11 OR ... OR ALERTTYPE = 14)". The lists are static, so
  // they are built once.
  static const std::vector<int32_t> kRfq{16, 1, 3, 5, 2, 6, 4}, kQuotation{9}, kCounterOffer{7, 17},
      kContract{10, 11, 8, 18, 13, 15, 12, 14}, kAudit{25, 24, 22, 28, 23}, kQandA{27, 26};
  const std::vector<int32_t>* types = nullptr;
  switch (documentType) {
    case EDocumentType::RFQ: types = &kRfq; break;
    case EDocumentType::Quotation: types = &kQuotation; break;
    case EDocumentType::CounterOffer: types = &kCounterOffer; break;
    case EDocumentType::Contract: types = &kContract; break;
    case EDocumentType::Audit: types = &kAudit; break;
    case EDocumentType::QandA: types = &kQandA; break;
    // A document type without a group yields an empty text, so appending it leaves the caller's
    // selection unnarrowed by alert type.
    default: return {};
  }
  // A one-type group such as Quotation gives " AND ALERTTYPE = 9" with no parentheses. A larger
  // group is wrapped in parentheses because the text follows other AND terms, and an unbracketed
  // OR would escape them.
  if (types->size() == 1) return " AND ALERTTYPE = " + std::to_string(types->front());
  std::string s = " AND (ALERTTYPE = " + std::to_string(types->front());
  for (size_t i = 1; i < types->size(); ++i) s += " OR ALERTTYPE = " + std::to_string((*types)[i]);
  return s + ")";
}

}  // namespace

// The dictionary maps each receiver id to one entry array. The subscription flags of all receivers
// are fetched in one IsUserSubscribedAlert call, and then one ALERT row is inserted per receiver
// that came back with flags.
void Alert::RaiseAlerts(const com::DictionaryPtr& i_oDicAlerts) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "RaiseAlerts", [&](Lib::Query& q) {
    const com::Dictionary& alerts = com::Deref(i_oDicAlerts);
    // An empty dictionary returns before any connection or lookup is made.
    if (alerts.Count() == 0) return;
    auto record = com::Dictionary::New();
    auto subscribers = com::Dictionary::New();
    q.Connection();
    const auto& entries = alerts.Entries();
    auto entryOf = [](const Variant& entry) -> const com::SafeArray& {
      if (!entry.IsArray()) com::Raise(com::err::TypeMismatch);
      const com::SafeArray& a = entry.Arr();
      if (a.Dims() != 1 || a.LBound() > 0 || a.UBound() < kAlertEntrySize - 1) com::Raise(com::err::Subscript);
      return a;
    };
    // The first entry is validated before the subscription lookup. Its elements 0 and 1 drive that
    // lookup for every receiver.
    const com::SafeArray& first = entryOf(entries.front().item);
    // Every receiver is tested against the first entry's alert type and requested channel.
    Variant users = alerts.Keys();
    // The connection travels as a Variant. The inserts use whatever object cn holds after the
    // lookup call, read back below.
    Variant cn(q.Connection());
    // The lookup fills subscribers. The loop reads each receiver's item as an array whose element
    // 0 is the web flag and element 1 is the mail flag.
    Variant found(subscribers);
    IsUserSubscribedAlert(users, first.At(0).ToLong(), first.At(1).ToLong(), cn, found);
    com::ObjectPtr connection = cn.ToObject();
    for (const auto& e : entries) {
      const std::string receiver = e.key.ToString();
      const com::SafeArray& a = entryOf(e.item);
      const Variant* flags = subscribers->Find(Variant(receiver));
      // A receiver the lookup did not return gets no row.
      if (!flags) continue;
      const bool web = IsSet(flags->Arr().At(0)), mail = IsSet(flags->Arr().At(1));
      // Both flags give MAILANDWEBALERT, to be viewed. Web alone gives WEBALERT, to be viewed.
      // Mail alone gives MailAlert with status NotApplicable.
      if (web && mail) {
        record->Add("NOTIFICATIONTYPE", ENotificationType::MAILANDWEBALERT);
        record->Add("STATUS", EAlertStatus::TOBEVIEWED);
      } else if (web) {
        record->Add("NOTIFICATIONTYPE", ENotificationType::WEBALERT);
        record->Add("STATUS", EAlertStatus::TOBEVIEWED);
      } else if (mail) {
        record->Add("NOTIFICATIONTYPE", ENotificationType::MailAlert);
        record->Add("STATUS", EAlertStatus::NotApplicable);
      }
      record->Add("ALERTTYPE", a.At(1));
      record->Add("DOCUMENTHEADERID", a.At(2));
      record->Add("DOCUMENTLINEID", a.At(3));
      record->Add("ACTIVATIONDATE", a.At(4));
      // An expiration date whose text is empty after trimming spaces means no expiration date.
      record->Add("EXPIRATIONDATE", Lib::IsBlankText(a.At(5)) ? Variant::Null() : a.At(5));
      record->Add("SENDERID", a.At(6));
      record->Add("RECEIVERID", receiver);
      // EXPIRED and MAILSENT start at 0, the values that GetWebAlertsForUser and SendMailAlerts
      // select on.
      record->Add("GENERATIONDATE", com::Date::Now());
      record->Add("EXPIRED", 0);
      record->Add("MAILSENT", 0);
      record->Add("SUBJECT", a.At(7));
      record->Add("BODY", a.At(8));
      record->Add("BUSINESSPARTNERID", a.At(9));
      record->Add("REVISION", a.At(10));
      Lib::InsertTable("ALERT", record, connection);
      // One record dictionary is reused for every receiver, so it is emptied after each insert to
      // keep no column for the next row.
      record->RemoveAll();
    }
  });
}

// Returns a static, read-only, client-side recordset of the user's web alerts, newest first. The
// alerts are those that are unexpired, already active, not past their expiration date, with status
// 2 and notification type 1 or 3.
com::ObjectPtr Alert::GetWebAlertsForUser(const std::string& i_sUserID, const Variant& i_lNumberOfRecords) {
  ZEQO_CALL_SCOPE;
  com::ObjectPtr result;
  Lib::Query::Run(kClass, "GetWebAlertsForUser", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    com::ObjectPtr o = com::CreateObject("ADODB.Recordset");
    auto rs = Lib::AsRecordset(o);
    // The client cursor lets the recordset keep its rows after it is detached from the connection
    // below.
    rs->SetCursorLocation(ado::adUseClient);
    q.Connection();
    // One formatted instant serves both date bounds, so activation and expiration are compared
    // against the same moment.
    const std::string now = f.Date(com::Date::Now());
    auto& sql = q.Sql();
    sql.Add("SELECT ALERT.ALERTTYPE,DOCUMENTHEADERID,DOCUMENTLINEID,REVISION,GENERATIONDATE");
    sql.Add(" FROM ALERT,ALERTSSUBSCRIPTION WHERE ALERTSSUBSCRIPTION.USERID =");
    sql.Add(f.String(i_sUserID));
    sql.Add(" AND ALERT.RECEIVERID = ALERTSSUBSCRIPTION.USERID");
    sql.Add(" AND ALERT.ALERTTYPE = ALERTSSUBSCRIPTION.ALERTTYPE");
    sql.Add(" AND WEBALERT = 1 AND EXPIRED = 0 AND ACTIVATIONDATE <=");
    sql.Add(now);
    sql.Add(" AND (EXPIRATIONDATE >=");
    sql.Add(now);
    sql.Add(" OR EXPIRATIONDATE IS NULL)");
    sql.Add(" AND STATUS = 2 AND (NOTIFICATIONTYPE = 1 OR NOTIFICATIONTYPE = 3)");
    sql.Add(" ORDER BY GENERATIONDATE DESC,DOCUMENTHEADERID DESC");
    // A count of 0 is the platform's "no limit", as an omitted one.
    if (!i_lNumberOfRecords.IsMissing()) rs->SetMaxRecords(i_lNumberOfRecords.ToLong());
    rs->Open(Variant(sql.Value()), Variant(q.Connection()), Variant(ado::adOpenStatic), Variant(ado::adLockReadOnly),
             Variant(ado::adCmdText));
    // Detaching hands the caller a recordset that no longer depends on this call's connection.
    rs->SetActiveConnection(Variant::Nothing());
    result = o;
  });
  return result;
}

// Raises AlertNotFound when no row has the id. Otherwise it writes the given status number as is.
void Alert::UpdateStatus(int32_t i_lAlerterID, int32_t i_nAlerterStatus) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "UpdateStatus", [&](Lib::Query& q) {
    q.Connection();
    const bool exists = Lib::CheckIfExistsInTable(
        "ALERT", com::ArrayOf({"ALERTERID"}), com::ArrayOf({Variant(i_lAlerterID)}), com::ArrayOf({Variant(false)}));
    if (!exists) Lib::RaiseProductError(EProductError::AlertNotFound);
    q.Execute("UPDATE ALERT SET STATUS = " + std::to_string(i_nAlerterStatus) +
              " WHERE ALERTERID = " + Lib::ThreadFormatter().Long(i_lAlerterID));
  });
}

// Without a field list it selects every column and returns the columns listed in
// kAlertDetailsRecord. With a list, each name is checked against ALERT before the statement is
// built. For example, ["STATUS","SUBJECT"] and id 7 give SELECT STATUS,SUBJECT FROM ALERT WHERE
// ALERTERID = 7, with one entry per name in array order.
com::DictionaryPtr Alert::GetAlertDetails(int32_t i_lAlerterID, const Variant& i_aFields) {
  ZEQO_CALL_SCOPE;
  com::DictionaryPtr result;
  Lib::Query::Run(kClass, "GetAlertDetails", [&](Lib::Query& q) {
    auto details = com::Dictionary::New();
    std::vector<Variant> names;
    std::string columns;
    if (i_aFields.IsMissing()) {
      columns = "*";
    } else {
      if (!i_aFields.IsArray()) com::Raise(com::err::TypeMismatch);
      const com::SafeArray& a = i_aFields.Arr();
      for (int32_t i = a.LBound(); i <= a.UBound(); ++i) {
        const std::string name = a.At(i).ToString();
        Lib::CheckColumnName("ALERT", name);  // before any statement
        if (!columns.empty()) columns += ",";
        columns += name;
        names.emplace_back(name);
      }
    }
    q.Connection();
    auto rs = q.Open("SELECT " + columns + " FROM ALERT WHERE ALERTERID = " + Lib::ThreadFormatter().Long(i_lAlerterID),
                     Lib::Cursor::ForwardOnly, false, 1);
    // A missing alert raises AlertNotFound in both modes.
    if (rs->EOF_()) Lib::RaiseProductError(EProductError::AlertNotFound);
    if (i_aFields.IsMissing()) {
      for (const char* c : kAlertDetailsRecord) details->Add(c, rs->Collect(Variant(c)));
    } else {
      for (const Variant& name : names) details->Add(name, rs->Collect(name));
    }
    result = details;
  });
  return result;
}

// With an alert id it selects that one row. Otherwise it selects the header's unexpired alerts,
// narrowed by each filter that is given. Every selected row gets EXPIRED = 1, and when
// i_bExpireAlert is false it also gets STATUS = Viewed.
void Alert::SetExpiryFlagAndStatus(bool i_bExpireAlert, const Variant& i_lAlertID, const Variant& i_sUserID,
                                   const Variant& i_nAlertType, const Variant& i_sDocumentHeaderID,
                                   const Variant& i_sDocumentLineID, const Variant& i_lRevisionID,
                                   const Variant& i_lBusinessPartner, const Variant& i_nDocumentType,
                                   const Variant& i_dActivationDate) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "SetExpiryFlagAndStatus", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    q.OpenConnection();
    if (!i_lAlertID.IsMissing()) {
      sql.Add("SELECT EXPIRED,STATUS FROM ALERT WHERE ALERTERID = ");
      sql.Add(f.Long(i_lAlertID.ToLong()));
    } else {
      sql.Add("SELECT EXPIRED,STATUS FROM ALERT");
      sql.Add(" WHERE EXPIRED = 0 AND DOCUMENTHEADERID = ");
      sql.Add(f.String(i_sDocumentHeaderID.ToString()));
      if (!i_nAlertType.IsMissing()) sql.Add(" AND ALERTTYPE = " + f.Long(i_nAlertType.ToLong()));
      if (!i_sDocumentLineID.IsMissing()) sql.Add(" AND DOCUMENTLINEID = " + f.String(i_sDocumentLineID.ToString()));
      if (!i_sUserID.IsMissing()) sql.Add(" AND RECEIVERID = " + f.String(i_sUserID.ToString()));
      if (!i_lRevisionID.IsMissing()) sql.Add(" AND REVISION = " + f.Long(i_lRevisionID.ToLong()));
      if (!i_lBusinessPartner.IsMissing()) sql.Add(" AND BUSINESSPARTNERID = " + f.Long(i_lBusinessPartner.ToLong()));
      // The document type narrows the selection to its alert type group. A type without a group
      // adds nothing.
      if (!i_nDocumentType.IsMissing()) sql.Add(AlertTypeGroup(i_nDocumentType.ToLong()));
      if (!i_dActivationDate.IsMissing()) sql.Add(" AND ACTIVATIONDATE <= " + f.Date(i_dActivationDate.ToDate()));
    }
    auto& rs = *q.OpenBatch(sql.Value(), true);
    // The field positions are looked up once, before walking the rows.
    const int32_t expired = rs.FieldIndex(Variant("EXPIRED")), status = rs.FieldIndex(Variant("STATUS"));
    while (!rs.EOF_()) {
      rs.SetFieldValue(expired, Variant(1));
      if (!i_bExpireAlert) rs.SetFieldValue(status, Variant(static_cast<int32_t>(EAlertStatus::Viewed)));
      rs.MoveNext();
    }
    // UpdateBatch writes all edited rows through the query's connection, which is set on the
    // recordset just before.
    rs.SetActiveConnection(Variant(q.Connection()));
    rs.UpdateBatch();
  });
}

// One UPDATE expires the unexpired alerts of the listed headers, limited to the document type's
// group. For example, ids A, B, C with bounds 0 to 2 give IN ( A , B ), each value formatted as a
// string. A type without a group expires alerts of every type.
void Alert::ExpireAlertsforMultipleDocuments(const Variant& i_aDocumentHeaderID, int32_t i_nDocumentType) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "ExpireAlertsforMultipleDocuments", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    q.Connection();
    if (!i_aDocumentHeaderID.IsArray()) com::Raise(com::err::TypeMismatch);
    const com::SafeArray& ids = i_aDocumentHeaderID.Arr();
    sql.Add("UPDATE ALERT SET EXPIRED = 1");
    sql.Add(" WHERE EXPIRED = 0 AND DOCUMENTHEADERID IN ( ");
    // The element at the upper bound is not used; callers rely on it.
    for (int32_t i = ids.LBound(); i < ids.UBound(); ++i) {
      // A separator goes before every element except the first.
      if (i > ids.LBound()) sql.Add(" , ");
      sql.Add(f.String(ids.At(i).ToString()));
    }
    sql.Add(" ) ");
    sql.Add(AlertTypeGroup(i_nDocumentType));
    q.Execute(sql.Value());
  });
}

// Expires alerts whose expiration date has passed, mailed alerts of notification type 2, and
// mailed alerts of type 3 with status 3. A NULL expiration date never satisfies the date
// comparison.
void Alert::ExpireAlerts() {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "ExpireAlerts", [&](Lib::Query& q) {
    auto& sql = q.Sql();
    q.Connection();
    sql.Add("UPDATE ALERT SET EXPIRED = 1 WHERE EXPIRATIONDATE < ");
    sql.Add(Lib::ThreadFormatter().Date(com::Date::Now()));
    sql.Add(" OR (NOTIFICATIONTYPE =2 AND MAILSENT = 1 AND EXPIRED = 0)");
    sql.Add(" OR (NOTIFICATIONTYPE = 3 AND MAILSENT = 1 AND EXPIRED = 0 AND STATUS =3 )");
    q.Execute(sql.Value());
  });
}

// Expires the unexpired type 5 alerts of the header for one business partner, narrowed to the line
// when one is given.
void Alert::SetExpiryFlagForReminder(int32_t i_lBusinessPartnerID, const std::string& i_sDocumentHeaderID,
                                     const Variant& i_sDocumentLineID) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "SetExpiryFlag", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    q.Connection();
    sql.Add("UPDATE ALERT SET EXPIRED = 1");
    sql.Add(" WHERE ALERTTYPE = 5 AND DOCUMENTHEADERID = ");
    sql.Add(f.String(i_sDocumentHeaderID));
    if (!i_sDocumentLineID.IsMissing()) sql.Add(" AND DOCUMENTLINEID = " + f.String(i_sDocumentLineID.ToString()));
    sql.Add(" AND BUSINESSPARTNERID = " + std::to_string(i_lBusinessPartnerID));
    sql.Add(" AND EXPIRED = 0");
    q.Execute(sql.Value());
  });
}

// Deletes every expired row, whether or not its mail was sent.
void Alert::BatchDeleteExpiredAlerts() {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "BatchDeleteExpiredAlerts", [&](Lib::Query& q) {
    q.Connection();
    q.Execute("DELETE FROM ALERT WHERE EXPIRED = 1");
  });
}

// Uses the same source name as the mail labels that Label reads.
std::string Alert::GetI18NText(const std::string& i_sLabelCode, int32_t i_lLocale) {
  ZEQO_CALL_SCOPE;
  return Lib::GetI18NText(i_sLabelCode, i_lLocale, "ZeqoGeneral.Alert.GetI18NText");
}

ZEQO_DEFINE_DISPATCH(Alert, ZEQO_GENERAL_ALERT_MEMBERS)

com::ObjectPtr NewAlert() { return std::make_shared<Alert>(); }

}  // namespace ZeqoGeneral
