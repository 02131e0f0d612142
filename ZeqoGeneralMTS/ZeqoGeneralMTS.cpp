// The class table of the library and its four entry points.
#include "Classes.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "com/Registry.h"

namespace {

const char* const kAttachmentMembers[] = {ZEQO_MEMBER_NAMES(ZEQO_GENERALMTS_ATTACHMENT_MEMBERS)};

const com::ClassEntry kClasses[] = {
    {"ZeqoGeneralMTS.Attachment", "Attachment", mts::TxAttribute::Required, &ZeqoGeneralMTS::NewAttachment,
     kAttachmentMembers},
};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
