// File effects of "ZeqoGeneralMTS.Attachment" that follow the transaction: files are no resource of it, so a
// deletion waits for the commit and a file written is taken away again when the transaction aborts.
#include <memory>
#include <string>
#include <utility>

#include "AttachmentImpl.h"
#include "Lib/Lib_ErrorHandler.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneralMTS {

namespace {

std::function<void(bool)> WhenEnded(bool onCommit, const char* source, std::function<void(Attachment&)> effect) {
  return [onCommit, sSource = std::string(source), effect = std::move(effect)](bool committed) {
    if (committed != onCommit) return;
    try {
      // The object that asked may be gone by now.
      auto oWorker = std::make_shared<Attachment>();
      effect(*oWorker);
    } catch (...) {
      Lib::LogPendingError(sSource, com::Variant(committed ? "removal after the transaction committed"
                                                           : "clean-up after the transaction aborted"));
    }
  };
}

}  // namespace

void Attachment::AfterCommit(const char* source, std::function<void(Attachment&)> effect) {
  auto tx = mts::CurrentTransaction();
  if (!tx) {
    effect(*this);
    return;
  }
  tx->OnOutcome(WhenEnded(true, source, std::move(effect)));
}

void Attachment::OnAbort(const char* source, std::function<void(Attachment&)> undo) {
  if (auto tx = mts::CurrentTransaction()) tx->OnOutcome(WhenEnded(false, source, std::move(undo)));
}

}  // namespace ZeqoGeneralMTS
