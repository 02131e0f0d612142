// "ZeqoGeneral.Alert": the users' subscriptions to alert types, and their defaults by role.
#include <cstdint>
#include <string>
#include <vector>

#include "AlertClass.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneral {

namespace {

using com::Variant;

constexpr const char* kClass = "ZeqoGeneral.Alert";

struct RoleDefault {
  int32_t alertType;
  bool always;  // a plain add, which the dictionary refuses when the type is there already
};

// The defaults of a role, in the order they are added.
const std::vector<RoleDefault>& DefaultsOf(int32_t role) {
  static const std::vector<RoleDefault> kBuyer{
      {8, false},  {1, false},  {2, false},  {3, false},  {6, false},  {9, false},  {10, false},
      {13, false}, {15, false}, {11, false}, {12, false}, {14, false}, {16, false}, {17, false},
      {18, false}, {19, false}, {21, false}, {25, false}, {24, false}, {23, false}, {28, false},
      {26, false}, {27, false}, {5, true},   {4, true},   {7, true},   {20, false}, {22, true}};
  static const std::vector<RoleDefault> kSupplier{{1, true},  {2, true},  {3, true},  {6, true},  {9, true},
                                                  {10, true}, {13, true}, {15, true}, {11, true}, {12, true},
                                                  {14, true}, {16, true}, {17, true}, {18, true}, {19, true},
                                                  {21, true}, {25, true}, {24, true}, {23, true}, {27, true}};
  static const std::vector<RoleDefault> kNone;
  switch (role) {
    case EUserRole::BUYER: return kBuyer;
    case EUserRole::SUPPLIER: return kSupplier;
    default: return kNone;
  }
}

// Completes a SubscriptionsByType dictionary with the role's defaults (flags 0, 0; long keys).
void AddRoleDefaults(com::Dictionary& d, int32_t role) {
  for (const RoleDefault& r : DefaultsOf(role)) {
    const Variant key(r.alertType);
    if (r.always || !d.Exists(key)) d.Add(key, com::ArrayOf({Variant(0), Variant(0)}));
  }
}

// A flag from a caller as it is written: a Boolean as 1 or 0, anything else unchanged.
Variant FlagValue(const Variant& v) {
  if (v.Type() == com::VT::Boolean) return Variant(v.ToBool() ? 1 : 0);
  return v;
}

struct SubscriptionRow {
  Variant alertType, web, mail;
};

// The row of one dictionary entry; fails when its item is not a pair of flags.
SubscriptionRow RowOf(const com::Dictionary::Entry& e) {
  if (!e.item.IsArray()) com::Raise(com::err::TypeMismatch);
  const com::SafeArray& flags = e.item.Arr();
  return {e.key, FlagValue(flags.At(0)), FlagValue(flags.At(1))};
}

std::string Text(const Variant& v) { return v.ToString(); }

// The first of the two keys of PostgreSQL's transaction lock on a user's subscriptions (the data layer's own
// locks take one key, a space apart from two).
constexpr int32_t kSubscriberLock = 0x5A510001;

// Holds the user until the transaction ends, before the replacement reads or deletes anything, so that
// replacements of one user's subscriptions run one after the other and none sees another's rows half written.
// No row stands for the user on both engines: the user's own rows are the ones the replacement deletes, and a
// new user has none. So SQLite holds the writer lock (a locking read takes it, keeping every other writer
// out) and PostgreSQL a transaction lock on the user's name, which the server drops with the transaction, also
// when the process dies. Outside a transaction the statement holds nothing beyond itself.
void HoldSubscriber(const std::string& user, Lib::Query& q) {
  if (q.Ado().Provider() != "PostgreSQL") {
    q.Execute("SELECT USERID FROM ALERTSSUBSCRIPTION WHERE USERID = " + Lib::ThreadFormatter().String(user) +
              " FOR UPDATE");
    return;
  }
  uint32_t h = 2166136261u;  // FNV-1a: the same key in every process; two users that share one only wait
  for (const unsigned char c : user) h = (h ^ c) * 16777619u;
  q.Execute("SELECT pg_advisory_xact_lock(" + std::to_string(kSubscriberLock) + ", " +
            std::to_string(static_cast<int32_t>(h)) + ")");
}

}  // namespace

com::DictionaryPtr Alert::GetAlertsSubscriptionsForUser(const std::string& i_sUserID) {
  ZEQO_CALL_SCOPE;
  com::DictionaryPtr result;
  Lib::Query::Run(kClass, "GetAlertsSubscriptionsForUser", [&](Lib::Query& q) {
    q.Connection();
    auto rs = q.Open("SELECT * FROM ALERTSSUBSCRIPTION WHERE USERID = " + Lib::ThreadFormatter().String(i_sUserID),
                     Lib::Cursor::ForwardOnly);
    if (rs->EOF_()) return;
    auto d = com::Dictionary::New();
    const int32_t type = rs->FieldIndex(Variant("ALERTTYPE")), web = rs->FieldIndex(Variant("WEBALERT")),
                  mail = rs->FieldIndex(Variant("MAILALERT"));
    for (; !rs->EOF_(); rs->MoveNext())
      d->Add(rs->FieldValue(type), com::ArrayOf({rs->FieldValue(web), rs->FieldValue(mail)}));
    result = d;
  });
  return result;
}

void Alert::InsertAuthorisations(const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,
                                 int32_t i_nUserRole, Variant& i_oCnnConnection) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "InsertAuthorisations", [&](Lib::Query& q) {
    q.Use(i_oCnnConnection);
    auto& rs = *q.OpenBatch("SELECT * FROM ALERTSSUBSCRIPTION WHERE 1=0", false);
    com::Dictionary& d = com::Deref(i_oDicAuthorisations);
    AddRoleDefaults(d, i_nUserRole);
    std::vector<SubscriptionRow> rows;
    for (const auto& e : d.Entries()) rows.push_back(RowOf(e));
    const Variant fields = com::ArrayOf({"USERID", "ALERTTYPE", "WEBALERT", "MAILALERT"});
    for (const SubscriptionRow& r : rows)
      rs.AddNew(fields, com::ArrayOf({Variant(i_sUserID), r.alertType, r.web, r.mail}));
    rs.UpdateBatch();
  });
}

void Alert::InsertOrUpdateAuthorisations(const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,
                                         const Variant& i_nUserRole) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "InsertOrUpdateAuthorisations", [&](Lib::Query& q) {
    const int32_t role = i_nUserRole.IsMissing() ? 0 : i_nUserRole.ToLong();
    // The defaults are completed and checked on a copy first, so that a dictionary they refuse fails the
    // call before the user's present rows are deleted.
    {
      com::Dictionary copy;
      for (const auto& e : com::Deref(i_oDicAuthorisations).Entries()) copy.Add(e.key, e.item);
      AddRoleDefaults(copy, role);
      for (const auto& e : copy.Entries()) RowOf(e);
    }
    const com::ObjectPtr& cn = q.Connection();
    HoldSubscriber(i_sUserID, q);
    const bool exists = Lib::CheckIfExistsInTable("ALERTSSUBSCRIPTION", com::ArrayOf({"USERID"}),
                                                  com::ArrayOf({Variant(i_sUserID)}), com::ArrayOf({Variant(true)}));
    com::ObjectPtr connection = cn;
    if (exists) {
      auto keys = com::Dictionary::New();
      keys->Add("USERID", i_sUserID);
      Lib::DeleteTable("ALERTSSUBSCRIPTION", keys, connection);
    }
    Variant given(connection);
    InsertAuthorisations(i_sUserID, i_oDicAuthorisations, role, given);
  });
}

void Alert::BatchUpdateAuthorisations(const std::string& i_sUserID, const com::DictionaryPtr& i_oDicAuthorisations,
                                      Variant& i_oCnnConnection) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "BatchUpdateAuthorisations", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    q.Use(i_oCnnConnection);
    com::Dictionary& d = com::Deref(i_oDicAuthorisations);
    std::string types;
    for (const auto& e : d.Entries()) {
      if (!types.empty()) types += " OR ";
      types += "ALERTTYPE = " + f.Long(e.key.ToLong());
    }
    sql.Add("SELECT ALERTTYPE,WEBALERT,MAILALERT FROM ALERTSSUBSCRIPTION WHERE USERID = ");
    sql.Add(f.String(i_sUserID));
    sql.Add(" AND ( ");
    sql.Add(types);
    sql.Add(" ) ORDER BY ALERTTYPE ASC");
    auto& rs = *q.OpenBatch(sql.Value(), true);
    const int32_t type = rs.FieldIndex(Variant("ALERTTYPE")), web = rs.FieldIndex(Variant("WEBALERT")),
                  mail = rs.FieldIndex(Variant("MAILALERT"));
    for (; !rs.EOF_(); rs.MoveNext()) {
      const Variant* item = d.Find(rs.FieldValue(type));
      if (!item || !item->IsArray()) com::Raise(com::err::TypeMismatch);
      rs.SetFieldValue(web, FlagValue(item->Arr().At(0)));
      rs.SetFieldValue(mail, FlagValue(item->Arr().At(1)));
    }
    rs.SetActiveConnection(Variant(q.Connection()));
    rs.UpdateBatch();
  });
}

bool Alert::IsUserSubscribedAlert(Variant& i_aUserID, int32_t i_nNotificationType, int32_t i_nAlertType,
                                  Variant& i_oCnnConnection, Variant& o_oDicNotificationType) {
  ZEQO_CALL_SCOPE;
  bool found = false;
  Lib::Query::Run(kClass, "IsUserSubscribedAlert", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    // Its own connection exactly when the argument is left out.
    if (i_oCnnConnection.IsMissing()) q.OpenConnection();
    else q.Use(Variant(com::Deref(i_oCnnConnection.ToObject()).Self()));
    if (!i_aUserID.IsArray()) com::Raise(com::err::TypeMismatch);
    const com::SafeArray& users = i_aUserID.Arr();
    sql.Add("SELECT USERID,WEBALERT,MAILALERT FROM ALERTSSUBSCRIPTION WHERE (");
    for (int32_t i = users.LBound(); i <= users.UBound(); ++i) {
      if (i > users.LBound()) sql.Add(" OR ");
      sql.Add("USERID=" + f.String(Text(users.At(i))));
    }
    sql.Add(") AND ALERTTYPE = " + std::to_string(i_nAlertType));
    switch (i_nNotificationType) {
      case ENotificationType::WEBALERT: sql.Add(" AND WEBALERT = 1"); break;
      case ENotificationType::MailAlert: sql.Add(" AND MAILALERT = 1"); break;
      case ENotificationType::MAILANDWEBALERT: sql.Add(" AND (WEBALERT = 1 OR MAILALERT = 1)"); break;
      default: break;
    }
    auto& rs = q.Read(sql.Value());
    if (rs.EOF_()) return;
    found = true;
    if (o_oDicNotificationType.IsMissing()) return;
    com::Dictionary& d = com::Deref(o_oDicNotificationType.As<com::Dictionary>());
    for (; !rs.EOF_(); rs.MoveNext()) d.Add(rs.FieldValue(0), com::ArrayOf({rs.FieldValue(1), rs.FieldValue(2)}));
  });
  return found;
}

void Alert::DeleteSubscriptions(const std::string& i_sUserID) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "DeleteSubscriptions", Lib::Vote::Commit, [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    q.Execute("DELETE FROM ALERT WHERE RECEIVERID = " + f.String(i_sUserID));
    q.Execute("DELETE FROM ALERTSSUBSCRIPTION WHERE USERID = " + f.String(i_sUserID));
  });
}

}  // namespace ZeqoGeneral
