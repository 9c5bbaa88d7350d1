// The English texts of the listing and of the held-file notes (messages/listing_texts.h):
// plain ASCII, which is UTF-8 as it is.
#include "messages/listing_texts.h"

const char* const kEnglishListingTexts[kListingTextCount] = {
    /* kListFileLead          */ "File \"%1\": ",
    /* kListSizeAndCrc        */ "%1 bytes, CRC-32 %2",
    /* kListCrcWindow         */ " (leaving out bytes %1 to %2)",
    /* kListUnreadableInUse   */ "cannot be read; another program may be using it",
    /* kListUnreadable        */ "cannot be read",
    /* kListUnknownVersion    */ "of an unknown version (%1)",
    /* kListOldVersion        */ "    old version %1: %2",
    /* kListOldName           */ " (under the old name \"%1\")",
    /* kListNewVersion        */ "    new version: %1",
    /* kListAlreadyNew        */ "is already the new version",
    /* kListFromOldVersion    */ "will be updated from old version %1 to the new version",
    /* kListFromBackup        */ " (using the old version in the backup folder)",
    /* kListNotFound          */ "cannot be found",
    /* kListOptional          */ " (the program should work without this file)",
    /* kListKnownVersionsLead */ "; the versions this patch knows:",
    /* kListNumberValue       */ "the number %1",
    /* kListDataValue         */ "%1 bytes of data (type %2)",
    /* kListRegistryValueLead */ "Registry value \"%2\" in \"%1\" ",
    /* kListConditionUnmet    */ "does not exist: no registry value will be written",
    /* kListWillWrite         */ "will be set to %1",
    /* kListWillAdd           */ "will be added",
    /* kListWillAddReplacing  */ "will be added, replacing the file that is there",
    /* kListObsoleteGone      */ "is no longer needed and is already gone",
    /* kListObsoleteRemoved   */ "is no longer needed and will be removed (moved to the backup folder)",
    /* kHeldByNote            */ "(in use by: %1) ",
    /* kAskingHoldersToClose  */ "Asking the programs that use the files to close: %1",
};
