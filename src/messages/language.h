// The languages the program speaks in. The Big5 catalogue (messages/catalogue.cpp) is the
// source of every message number's meaning; each other language is a table of the same
// numbered templates with the same placeholders in the same order (a unit test holds every
// table to that), and the shell has a table of its window's texts for each (shell_texts.h).
//
// Adding a language: its templates in a file of their own (catalogue_en.cpp is the model),
// its listing texts likewise (listing_texts_en.cpp), a row in kLanguages in language.cpp, a
// ShellTexts table (with its help text) in the shell's list in the same place of the order,
// and the tag in the maker's --language help. Nothing else changes: the patch carries the tag
// (format/language_section.h).
#pragma once

#include <cstdint>
#include <string>

#include "format/message_numbers.h"
#include "format/text_encoding.h"

struct Language {
  const char* tag;                // as the maker's --language and the patch carry it
  TextEncoding encoding;
  // The ANSI code page whose own fonts hold the language's script (950 for Big5); 0 when
  // every code page's fonts do (ASCII).
  std::uint16_t codePage;
  std::uint16_t primaryLanguage;  // the interface languages that "auto" picks it for
  const char* const* templates;   // indexed by message number, kLastMessage + 1 entries
  const char* const* undoTemplates;  // the undo's, from kFirstUndoMessage on
  const char* restartCaption;     // the caption of the restart question
  // What %p and %s show for a value that is just the current folder (with its final blank).
  const char* currentFolderText;
  const char* const* listingTexts;  // messages/listing_texts.h, kListingTextCount entries
};

// Row 0 is Traditional Chinese, the language of every patch that names none.
constexpr int kTraditionalChinese = 0;
constexpr int kEnglish = 1;
constexpr int kLanguageCount = 2;
int LanguageCount();
const Language& LanguageAt(int index);
// The index of the language with `tag`, -1 for none ("auto" is none).
int LanguageIndexOf(const std::string& tag);
// The language "auto" picks for an interface whose primary language is `primaryLanguage`:
// the one whose primaryLanguage it is, English for any other.
int LanguageForInterface(std::uint16_t primaryLanguage);

// The language the texts are shown in now, and its index.
const Language& ShownLanguage();
int ShownLanguageIndex();

// Shows the texts in the language `tag` names, or for "auto" in the one the user's interface
// language picks; unless the front end forced one (ForceLanguage), which stays. False for a
// tag that names no language of the program (the language is then left as it was).
bool SelectLanguage(const std::string& tag);
// The same, and it wins over every later SelectLanguage (velumor-apply's --language).
bool ForceLanguage(const std::string& tag);
// Back to Traditional Chinese and nothing forced (tests).
void ResetLanguage();

// The width of a shown text in the log's units: a byte each for Big5 (a Chinese character
// takes 2, as the log's layout has always counted), a character each for UTF-8.
int TextWidth(const std::string& text, TextEncoding encoding);
