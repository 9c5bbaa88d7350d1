// The texts of the dry-run listing (engine/file_listing.h) and of the notes on programs that
// hold files (engine/held_files.h), in each language of the program (messages/language.h):
// a table per language indexed by ListingText, the Big5 one (listing_texts.cpp) the source of
// every entry's meaning. An entry is a piece of a line; %1 and %2 stand for the values the
// engine puts in (a file name, a number, a size and CRC-32 already in words), in whatever
// order the language says them. Every table has every entry with the same placeholders (a
// unit test holds them to that).
#pragma once

#include <string>

enum ListingText : int {
  kListFileLead,             // %1 the file's name; the file's state follows
  kListSizeAndCrc,           // %1 size in bytes, %2 CRC-32 in hex
  kListCrcWindow,            // after kListSizeAndCrc: %1 and %2 the first and last byte left out
  kListUnreadableInUse,      // a file that is there and cannot be read, as one in use
  kListUnreadable,           // one that cannot be read for another reason
  kListUnknownVersion,       // %1 its size and CRC-32 (kListSizeAndCrc)
  kListOldVersion,           // a line of its own: %1 the old version's number, %2 its size and CRC-32
  kListOldName,              // after kListOldVersion: %1 the old version's own name
  kListNewVersion,           // a line of its own: %1 the new version's size and CRC-32
  kListAlreadyNew,
  kListFromOldVersion,       // %1 the number of the old version found, from 1
  kListFromBackup,           // after kListFromOldVersion: the old version is the backup folder's
  kListNotFound,
  kListOptional,             // after the state of a missing or unknown optional file
  kListKnownVersionsLead,    // ends the line of a file that matches no version; the versions follow
  kListNumberValue,          // a REG_DWORD: %1 its value
  kListDataValue,            // any other value: %1 its length in bytes, %2 its type
  kListRegistryValueLead,    // %1 the key, %2 the value's name; the value's state follows
  kListConditionUnmet,       // after kListRegistryValueLead: a block's condition value is absent
  kListWillWrite,            // after kListRegistryValueLead: %1 the value (kListNumberValue ...)
  kListWillAdd,
  kListWillAddReplacing,
  kListObsoleteGone,
  kListObsoleteRemoved,
  kHeldByNote,               // in the log after a file in use: %1 the programs holding it
  kAskingHoldersToClose,     // a line of the log: %1 the programs asked to close
  kListingTextCount,
};

// The tables behind the languages (messages/language.cpp lists them).
extern const char* const kBig5ListingTexts[kListingTextCount];
extern const char* const kEnglishListingTexts[kListingTextCount];

// Appends entry `text` of the language at index `language` to *out, every %1 replaced by
// `first` and every %2 by `second` (a % before anything else stays as it is).
void AppendListingTextIn(int language, std::string* out, ListingText text, const char* first, const char* second);
// The same in the language the texts are shown in.
void AppendListingText(std::string* out, ListingText text, const char* first = "", const char* second = "");
