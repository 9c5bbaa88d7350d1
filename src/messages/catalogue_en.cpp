// The English catalogue: the same numbered texts as the Big5 one (catalogue.cpp), with the
// same placeholders in the same order and the same line breaks (%n), so that the log lays
// them out alike. Plain ASCII, which is UTF-8 as it is.
#include "messages/catalogue.h"

namespace {

// 9 asks the restart question, 10 is the result when it was declined: one text, as in Big5.
constexpr char kRestartPending[] =
    "%nSome of the files to be updated are still in use, so replacing the old files with the new "
    "ones is not complete yet;%nit will be finished when you restart the computer.%nDo you want to "
    "restart the computer now? ";

}  // namespace

const char kEnglishRestartCaption[] = "The update may need a restart to take effect";

const char* const kEnglishTemplates[kLastMessage + 1] = {
    /*  0 */ nullptr,
    /*  1 */ "Error: this patch program is damaged! ",
    /*  2 */ nullptr,
    /*  3 */ "Error: an original file could not be read! ",
    /*  4 */ "There may be too many arguments! ",
    /*  5 */ "Error: the file \"%s\" could not be opened for updating. Perhaps it does not exist? ",
    /*  6 */ "Error: a temporary file could not be opened again! ",
    /*  7 */ "%nError: the patch cannot access a file it has to update. Perhaps you are trying to "
             "overwrite a file that is in use?%nClose all programs, or restart the computer, so that "
             "none of them is using it. Then apply the patch again!%n",
    /*  8 */ "%nError: the patch cannot access a file it has to replace with its temporary copy. Perhaps "
             "you are trying to overwrite a file that is in use?%nClose all programs, or restart the "
             "computer, so that none of them is using it. Then apply the patch again!",
    /*  9 */ kRestartPending,
    /* 10 */ kRestartPending,
    /* 11 */ "%nError: the patch could not create the temporary subfolder for its updated files! ",
    /* 12 */ "Error: a check value (CRC) of an internal file is not valid!  Please contact the author "
             "of Korvanel at once!",
    /* 13 */ "Note: the run was stopped at your request, so every change has been undone and no file "
             "has been updated:",
    /* 14 */ "%nError: \"%p\" holds no patch!",
    /* 15 */ "Error: the patch program file \"%p\" cannot be opened!%n ",
    /* 16 */ "%nError: \"%p\" cannot be read or is not a patch program!",
    /* 17 */ "Error: the patch cannot update your files in \"%s\"! ",
    /* 18 */ "Removing the file \"%m\", which is no longer needed!%n",
    /* 19 */ "The file \"%m\" is no longer needed. It will be removed when the patch has been "
             "applied.%n",
    /* 20 */ "Now updating the file \"%m\": ",
    /* 21 */ "Decompressing and checking integrity. Please wait a moment...%n",
    /* 22 */ "%nScanning all your local drives for the target files....%n",
    /* 23 */ "%nGood: the patch can be applied to \"%s\"!%n",
    /* 24 */ "%nGreat! The patch was applied successfully! ^_^%n",
    /* 25 */ "The test passed: the patch can be applied to \"%s\". Do you want to apply the patch now?",
    /* 26 */ "%nDo you really want to apply this patch? ",
    /* 27 */ "%nYou chose not to apply the patch. Whenever you change your mind, just run this patch "
             "program again! ",
    /* 28 */ "Usage: Patchname.exe [path]%n",
    /* 29 */ "Wrong argument \"%s\"!%n ",
    /* 30 */ "Checking whether the patch can really be applied:%n%n",
    /* 31 */ "(no matching original file)%n",
    /* 32 */ "Warning: a file could not be created, but the program should work without it!%n",
    /* 33 */ "Error: a file could not be created, and the program may not work without it!%n ",
    /* 34 */ "(the file is already up to date) %n",
    /* 35 */ "(the original file is already there) %n",
    /* 36 */ "Done%n",
    /* 37 */ "An error occurred while processing the internal file structure!%n",
    /* 38 */ "%nError: your disk seems to be full, so the patch cannot be applied. Please free some "
             "disk space first!%n",
    /* 39 */ "%nError: the disk of your temporary files seems to be full. Please free some disk "
             "space!%n",
    /* 40 */ "The registry value with the software's installation path could not be found. Perhaps "
             "the software was not installed the usual way?%nPlease install the software again, then "
             "apply the patch!%n ",
    /* 41 */ "The system registry could not be accessed correctly! Some of the changes may not have "
             "been made! ",
};

const char* const kEnglishUndoTemplates[kUndoMessageCount] = {
    /* 60 */ "Restoring the files as they were before the update:%n%n",
    /* 61 */ "%nError: the file \"%m\" was changed after the update, so it cannot be restored!%n",
    /* 62 */ "%nError: the backup folder has no old version of \"%m\", so it cannot be restored!%n",
    /* 63 */ "%nError: \"%s\" holds no undo record of this patch!%n",
    /* 64 */ "%nThe undo is complete: the files are back to the versions they had before the update.%n",
    /* 65 */ "Restoring \"%m\": ",
};
