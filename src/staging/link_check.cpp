/*
 * Refuses a file record when its target path or its backup path meets a link below
 * CurrentTargetRoot, or when that cannot be told. CheckRecordLinks puts both paths through
 * CheckBelowRoot, which takes the record and the root from shared engine state, so both must be
 * set before the call.
 */
#include "staging/link_check.h"

#include <string>

#include "messages/diagnostics.h"
#include "platform/platform.h"
#include "staging/backup_path.h"
#include "state/engine_state.h"

namespace {

MessageNumber CheckBelowRoot(const std::string& relative, const char* what) {
  std::string link;
  switch (FindLinkBelow(CurrentTargetRoot.c_str(), relative.c_str(), &link)) {
    case LinkCheck::None:
      return 0;
    case LinkCheck::Link:
      if (DiagnosticsWanted())
        Diagnose(std::string("the ") + what + " of " + CurrentRecord.fileName + " goes through " + link +
                 ", a symbolic link or junction in the target folder " + CurrentTargetRoot +
                 ": the run changes nothing through a link, so it changes nothing at all");
      return kMsgStructureError;
    case LinkCheck::Unknown:
      break;
  }
  if (DiagnosticsWanted())
    Diagnose(std::string("the ") + what + " of " + CurrentRecord.fileName + " in " + CurrentTargetRoot +
             " cannot be checked for links");
  return kMsgStructureError;
}

}  // namespace

MessageNumber CheckRecordLinks(int, RecordKind kind) {
  if (!PassActsOn(RecordPass::kLinkCheck, kind)) return 0;
  const MessageNumber r = CheckBelowRoot(CurrentRecord.fileName, "target path");
  // The backup path is looked at only when the target path passed, so a record gives at most one
  // diagnostic.
  return r != 0 ? r : CheckBelowRoot(BackupPathBelowRoot(CurrentBackupFolderName, CurrentRecord.fileName), "backup path");
}
