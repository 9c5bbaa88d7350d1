// The numbers of the catalogue's texts, which are also the result codes of every engine
// operation: 0 is success, any other value names the text that describes the failure. Each
// name says what its text says (the texts are in messages/catalogue.cpp). This header depends
// on nothing, so that any module, test or tool can name a result.
#pragma once

// Result of every operation that can fail: 0 for success, otherwise one of the numbers below.
using MessageNumber = int;

enum MessageNumbers : int {
  kMsgPatchBroken = 1,             // "this patch program is broken"
  // 2 has no text and is never a result.
  kMsgSourceUnreadable = 3,        // reading an original file failed
  kMsgTooManyArguments = 4,        // perhaps too many arguments
  kMsgCannotOpenFile = 5,          // "%s" could not be opened for updating; missing?
  kMsgCannotReopenTemporary = 6,   // a temporary file could not be opened again
  kMsgFileInUse = 7,               // a file to upgrade cannot be accessed: in use?
  kMsgReplacementInUse = 8,        // a file to replace by its staged copy cannot be accessed
  kMsgRestartQuestion = 9,         // some files are still in use; restart now?
  kMsgRestartPending = 10,         // the same text: the update completes at the next restart
  kMsgCannotCreateWorkFolder = 11, // the temporary sub-folder could not be created
  kMsgCrcMismatch = 12,            // an internal check value does not match
  kMsgStoppedByUser = 13,          // the user stopped the run: every change is undone
  kMsgNoPatchInside = 14,          // "%p" holds no patch
  kMsgCannotOpenPatchProgram = 15, // the patch program file "%p" could not be opened
  kMsgNotAPatchProgram = 16,       // "%p" cannot be read or is not a patch program
  kMsgCannotUpdateFolder = 17,     // the patch cannot update the files in "%s"
  kMsgRemovingObsoleteFile = 18,   // removing the obsolete file "%m"
  kMsgFileNowObsolete = 19,        // "%m" is now obsolete and goes when the patch is done
  kMsgUpdatingFile = 20,           // now updating "%m":
  kMsgExtractingAndChecking = 21,  // decompressing and checking integrity, please wait
  kMsgScanningDrives = 22,         // scanning all local drives for the target files
  kMsgPatchFitsFolder = 23,        // the patch can be applied to "%s"
  kMsgPatchApplied = 24,           // the patch was applied successfully
  kMsgAskApplyToFolder = 25,       // the test passed for "%s": apply the patch?
  kMsgAskApply = 26,               // apply this patch?
  kMsgApplyDeclined = 27,          // you declined; run the patch again when you wish
  kMsgUsage = 28,                  // usage: Patchname.exe [path]
  kMsgWrongArgument = 29,          // wrong argument "%s"
  kMsgCheckingPatch = 30,          // checking whether the patch can really be applied:
  kMsgNoMatchingSource = 31,       // (no matching original file)
  kMsgOptionalFileFailed = 32,     // a file could not be made; the program works without it
  kMsgRequiredFileFailed = 33,     // a file could not be made; the program may not work
  kMsgAlreadyUpdated = 34,         // (the file is already updated)
  kMsgAlreadyPresent = 35,         // (the original file already exists)
  kMsgDone = 36,                   // done
  kMsgStructureError = 37,         // handling the inner file structure went wrong
  kMsgDiskFull = 38,               // the disk is full: the patch cannot be applied
  kMsgTemporaryDiskFull = 39,      // the disk of the temporary files is full
  kMsgInstallPathNotFound = 40,    // the installation path value was not found: reinstall
  kMsgRegistryAccessFailed = 41,   // the system registry could not be accessed

  // The undo's texts, numbered from 60 (messages/catalogue.cpp has them beside the others).
  kMsgUndoStarting = 60,           // now restoring the files as they were before the update:
  kMsgUndoFileChanged = 61,        // "%m" was changed after the update: it cannot be restored
  kMsgUndoOldVersionMissing = 62,  // the backup folder has no old version of "%m"
  kMsgUndoNoRecord = 63,           // "%s" holds no undo record of this patch
  kMsgUndoDone = 64,               // restored: every file is as it was before the update
  kMsgUndoingFile = 65,            // restoring "%m":

  // Roles. Some numbers are also results in a role that their text's name does not say: the
  // value, and so the text shown and the exit code, stays that of the message, and code that
  // means the role says it by the role's name.

  // 7 is a file to upgrade that cannot be moved aside (the commit's kMsgFileInUse, which makes
  // the run defer to the restart), and also the run's result when files in use wait for the
  // restart and the restart was accepted.
  kResultRestartAccepted = kMsgFileInUse,
  // 8 is a file to replace that cannot be reached (kMsgReplacementInUse), and also:
  //   another run held a target folder's lock all through the wait;
  kResultFolderLockBusy = kMsgReplacementInUse,
  //   a target folder is there, but what it is (its identity, which tells two names of one
  //   folder apart) cannot be read, so its lock cannot be taken;
  kResultRootIdentityUnread = kMsgReplacementInUse,
  //   the commit finds a backup path taken: by the file itself, by a backup or a file this
  //   run moved, by a folder, or by what cannot be read or deleted;
  kResultBackupPathTaken = kMsgReplacementInUse,
  //   what an earlier run left in a target folder cannot be settled (a journal that cannot be
  //   read, a rollback or a deferral that fails, a work folder that does not go);
  kResultEarlierRunUnsettled = kMsgReplacementInUse,
  //   files in use were to wait for the restart, but the journals cannot say so (Deferred):
  //   the run is rolled back instead.
  kResultDeferralNotRecorded = kMsgReplacementInUse,
  // 11 is a work folder that cannot be created (kMsgCannotCreateWorkFolder), and also a target
  // folder's lock that cannot be taken for another reason than another run: the folder
  // cannot be made, or its lock file cannot be made or opened.
  kResultFolderLockRefused = kMsgCannotCreateWorkFolder,
  // 38 is a disk without room for the patch (kMsgDiskFull), and also a commit journal that
  // cannot be written through to the disk (with the folders of the staged files it names) or
  // marked settled, whatever the cause.
  kResultJournalNotWritten = kMsgDiskFull,
  // 40 is an install-path value that is not in the registry (kMsgInstallPathNotFound), and
  // also:
  //   a registry block's condition value that is missing or empty;
  kResultRegistryConditionUnmet = kMsgInstallPathNotFound,
  //   a location whose folder nobody gave: no Windows or System folder, or an empty given
  //   folder.
  kResultTargetFolderUnknown = kMsgInstallPathNotFound,
};
