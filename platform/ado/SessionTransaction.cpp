// The transaction of a session and its groups: the state, the moves between states, and the control each move
// sends.
#include "Session.h"

#include "ado/Ado.h"

namespace ado::detail {

void Session::Move(TxMove m) {
  const bool in = InTransaction();
  switch (m) {
    case TxMove::Begin:
    case TxMove::Join:
      if (tx_ == TxState::Retired) return;
      tx_ = m == TxMove::Begin && can_.lateBegin ? TxState::BeginDue : TxState::Begun;
      transactionWrote_ = false;
      return;
    case TxMove::BeginSent:
      if (tx_ == TxState::BeginDue) tx_ = TxState::Begun;
      return;
    case TxMove::Wrote:
      if (in) transactionWrote_ = true;
      [[fallthrough]];
    case TxMove::Ran:
      if (tx_ == TxState::BeginDue || tx_ == TxState::Begun) tx_ = TxState::Running;
      return;
    case TxMove::Failed:
      if (in) transactionWrote_ = true;
      return;
    case TxMove::Restart:
    case TxMove::RolledBackToStart:
      if (!in) return;
      tx_ = TxState::BeginDue;
      if (m == TxMove::RolledBackToStart) transactionWrote_ = false;
      return;
    case TxMove::Lose:
      if (in) tx_ = TxState::Lost;
      return;
    case TxMove::End:
      if (in) tx_ = TxState::None;
      return;
    case TxMove::Retire: tx_ = TxState::Retired; return;
  }
}

bool Session::Reset() {
  failuresEnd_ = false;
  if (groupDepth_ > 0) {
    groupDepth_ = 1;
    RollbackGroup();
  }
  if (InTransaction()) RollbackTransaction();
  return Healthy();
}

bool Session::SetFailuresEndTransaction(bool on) {
  if (!can_.statementSavepoints) return false;
  const bool was = failuresEnd_;
  if (InTransaction() || !on) failuresEnd_ = on;
  return was;
}

void Session::RolledBack() {
  failuresEnd_ = false;
  AfterRollback();
}

void Session::BeginTransaction(int32_t timeoutSeconds) {
  if (!can_.lateBegin) Control(can_.beginText, timeoutSeconds);
  Move(TxMove::Begin);
}

void Session::BeginNow(int32_t timeoutSeconds) {
  if (tx_ != TxState::BeginDue) return;
  Control(can_.beginText, timeoutSeconds);
  Move(TxMove::BeginSent);
  Move(TxMove::Ran);
}

void Session::JoinTransaction() {
  joined_ = true;
  Move(TxMove::Join);
}

std::string Session::DecisionText(const std::string&) {
  Fail(errors::Unspecified, "This database cannot take part in a two-phase commit.");
}

void Session::HoldDecision(const std::string&) {
  Fail(errors::Unspecified, "This database cannot take part in a two-phase commit.");
}

void Session::ForgetDecision(const std::string&) {}

void Session::FinishPrepared(const std::string&, bool) {
  Fail(errors::Unspecified, "This database cannot take part in a two-phase commit.");
}

void Session::CommitTransaction(const std::string* decision) {
  if (!InTransaction()) return;
  // The session that began the transaction commits it; one whose BEGIN was never sent has nothing to commit.
  if (joined_ || tx_ == TxState::BeginDue) return Move(TxMove::End);
  if (tx_ == TxState::Lost) {
    RollbackTransaction();
    Fail(errors::Unspecified, "The transaction cannot commit: the database ended it after an earlier error.");
  }
  const bool wrote = transactionWrote_ || groupDepth_ > 0;
  // Nothing written, so nothing the answer could report lost: the caller need not wait for it.
  if (!wrote && !decision && EndReadOnlyTransaction()) return Move(TxMove::End);
  EndTransaction(decision ? DecisionText(*decision) + "COMMIT" : std::string("COMMIT"), wrote || decision);
}

// Sends the statement that ends the transaction (a COMMIT or a PREPARE TRANSACTION, counted as a commit when
// counted is set); when it fails, the transaction is rolled back and the failure raised.
void Session::EndTransaction(const std::string& text, bool counted) {
  try {
    uint64_t number;
    if (counted && CountCommit(number))
      Fail(errors::Unspecified, "Injected failure of commit " + std::to_string(number) + ".");
    Control(text, 0);
  } catch (...) {
    try {
      Control("ROLLBACK", 0);
    } catch (...) {}
    Move(TxMove::End);
    RolledBack();
    throw;
  }
  Move(TxMove::End);
}

void Session::PrepareTransaction(const std::string& gid) {
  if (!InTransaction() || joined_ || tx_ == TxState::BeginDue) return CommitTransaction();
  if (tx_ == TxState::Lost) {
    RollbackTransaction();
    Fail(errors::Unspecified, "The transaction cannot commit: the database ended it after an earlier error.");
  }
  EndTransaction("PREPARE TRANSACTION '" + gid + "'", true);
  RolledBack();  // the session's settings of the transaction went with it
}

void Session::RollbackTransaction() {
  if (!InTransaction()) return;
  if (joined_ || tx_ == TxState::BeginDue) return Move(TxMove::End);
  try {
    Control("ROLLBACK", 0);
  } catch (...) {}
  Move(TxMove::End);
  RolledBack();
}

// A joined session shares its connection's savepoints with the session it joined: its names are its own.
std::string Session::GroupSavepoint(int depth) const {
  return (joined_ ? "zeqo_joined_group" : "zeqo_group") + std::to_string(depth);
}

void Session::BeginGroup(int32_t timeoutSeconds) {
  CheckUsable();
  // Nothing of the transaction has reached the database: a failure of the group rolls the whole transaction
  // back, which undoes all the group did (also a write that its caller then refuses, such as an update whose
  // key matched more than one row), and the transaction begins again with its next statement. So no
  // savepoint, and the BEGIN goes with the group's first statement.
  if (groupDepth_ == 0 && tx_ == TxState::BeginDue && can_.lateBegin) {
    outerGroup_ = OuterGroup::AtStart;
    ++groupDepth_;
    return;
  }
  if (tx_ == TxState::BeginDue) {
    Control(can_.beginText, timeoutSeconds);
    Move(TxMove::BeginSent);
  }
  // An engine that sends BEGIN late takes the group's BEGIN or SAVEPOINT with the group's first statement:
  // one round trip less, and none at all for a group that runs nothing.
  if (!groupControlDue_.empty()) {
    Control(groupControlDue_, timeoutSeconds);
    groupControlDue_.clear();
  }
  const bool own = groupDepth_ == 0 && !InTransaction();
  std::string control = own ? std::string(can_.beginText) : "SAVEPOINT " + GroupSavepoint(groupDepth_ + 1);
  if (groupDepth_ == 0) outerGroup_ = own ? OuterGroup::OwnTransaction : OuterGroup::Savepoint;
  if (can_.lateBegin) groupControlDue_ = std::move(control);
  else Control(control, timeoutSeconds);
  ++groupDepth_;
}

void Session::CommitGroup() {
  if (groupDepth_ == 0) return;
  const int depth = groupDepth_;
  if (depth == 1 && outerGroup_ == OuterGroup::AtStart) {
    --groupDepth_;
    return;
  }
  if (!groupControlDue_.empty()) {  // nothing ran in the group: nothing was begun
    groupControlDue_.clear();
    --groupDepth_;
    return;
  }
  if (depth == 1 && outerGroup_ == OuterGroup::OwnTransaction) {
    try {
      Control("COMMIT", 0);
    } catch (...) {
      try {
        Control("ROLLBACK", 0);
      } catch (...) {}
      groupDepth_ = 0;
      RolledBack();
      throw;
    }
  } else {
    ControlLater("RELEASE SAVEPOINT " + GroupSavepoint(depth));
    Move(TxMove::Ran);
  }
  --groupDepth_;
}

void Session::RollbackGroup() {
  if (groupDepth_ == 0) return;
  const int depth = groupDepth_--;
  if (depth == 1 && outerGroup_ == OuterGroup::AtStart) {
    if (tx_ == TxState::BeginDue) return;  // nothing was sent
    try {
      Control("ROLLBACK", 0);
    } catch (...) {}
    RolledBack();
    Move(TxMove::RolledBackToStart);
    return;
  }
  if (!groupControlDue_.empty()) {  // nothing ran in the group
    groupControlDue_.clear();
    return;
  }
  try {
    if (depth == 1 && outerGroup_ == OuterGroup::OwnTransaction) {
      Control("ROLLBACK", 0);
    } else {
      Control("ROLLBACK TO SAVEPOINT " + GroupSavepoint(depth), 0);
      Control("RELEASE SAVEPOINT " + GroupSavepoint(depth), 0);
    }
  } catch (...) {
    if (InTransaction() && AfterFailure().lost) Move(TxMove::Lose);
  }
  RolledBack();
}

}  // namespace ado::detail
