// The languages of the program: every table says every number the Big5 catalogue says, with
// the same placeholders in the same order; the shell's tables; the language section of the
// first text block and how a container's features choose the language shown.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container/container.h"
#include "format/language_section.h"
#include "maker/writers/container_writer.h"
#include "messages/catalogue.h"
#include "messages/language.h"
#include "messages/listing_texts.h"
#include "messages/message_text.h"
#include "shell/shell_texts.h"
#include "state/engine_state.h"
#include "test_support.h"

namespace {

// The placeholders of a template in their order (%n, %p, %m, %s), as ExpandMessage reads them.
std::string Placeholders(const char* text) {
  // Collects the letter of each placeholder in order of appearance, so "%p to %m" gives "pm".
  // Comparing two such strings catches a placeholder that is missing, added or moved.
  std::string found;
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    // The test for the terminator must come before strchr, which also finds the terminating zero
    // of "npms"; a lone '%' at the end would otherwise count as a placeholder and the scan would
    // run past the text.
    if (text[i] != '%' || text[i + 1] == '\0') continue;
    if (std::strchr("npms", text[i + 1]) != nullptr) {
      found += text[i + 1];
      // Steps over the letter just taken. An unknown pair skips nothing, so in "%%n" the second
      // '%' is looked at again and gives "n".
      ++i;
    }
  }
  return found;
}

// Accepts 0x20 to 0x7E, so a line break or tab fails as well. Bytes from 0x80 up fail whether char
// is signed (they are negative) or unsigned (they exceed 0x7E). An empty text passes, which is why
// the callers check for emptiness themselves.
bool PrintableAscii(const char* text) {
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < 0x20 || *c > 0x7E) return false;
  return true;
}

TEST(Languages, EveryLanguageSaysEveryNumberWithTheBig5Placeholders) {
  ASSERT_EQ(kLanguageCount, LanguageCount());
  ASSERT_STREQ("zh-Hant", LanguageAt(kTraditionalChinese).tag);
  ASSERT_EQ(TextEncoding::kBig5, LanguageAt(kTraditionalChinese).encoding);
  for (int language = 0; language < LanguageCount(); ++language) {
    const Language& l = LanguageAt(language);
    SCOPED_TRACE(l.tag);
    // The tag must lead back to the same index, so two languages cannot share a tag.
    EXPECT_EQ(language, LanguageIndexOf(l.tag));
    ASSERT_NE(nullptr, l.restartCaption);
    ASSERT_NE(nullptr, l.currentFolderText);
    // Runs one number past the last undo message, so that a table that goes on where the Big5 one
    // has ended is noticed.
    for (MessageNumber n = 0; n <= kLastUndoMessage + 1; ++n) {
      SCOPED_TRACE(n);
      const char* big5 = MessageTemplateIn(kTraditionalChinese, n);
      const char* text = MessageTemplateIn(language, n);
      // A number without a Big5 text must have none in the other languages either. This is an
      // ASSERT because big5 is read below once text is known not to be null.
      ASSERT_EQ(big5 == nullptr, text == nullptr);
      if (text == nullptr) continue;
      EXPECT_EQ(Placeholders(big5), Placeholders(text));
      EXPECT_NE('\0', text[0]);
      // The log lays out the texts alike: the same trailing blank where Big5 has one.
      EXPECT_EQ(big5[std::strlen(big5) - 1] == ' ', text[std::strlen(text) - 1] == ' ');
      if (l.encoding == TextEncoding::kUtf8 && l.codePage == 0) {
        EXPECT_TRUE(PrintableAscii(text)) << text;
      }
    }
  }
  // Both sides are char pointers, so this compares addresses: the two numbers must share one
  // template, and equal wording in two places would not do.
  EXPECT_EQ(MessageTemplateIn(kEnglish, kMsgRestartQuestion), MessageTemplateIn(kEnglish, kMsgRestartPending));
}

// How often each of the listing texts' placeholders %1 and %2 stands in a text.
std::string ListingPlaceholders(const char* text) {
  int counts[2] = {0, 0};
  // The pre-increment moves c onto the digit, and subtracting '1' turns it into index 0 or 1; the
  // loop then steps past it. "%2 in %1" and "%1: %2" both give "1/1", since order is left out on
  // purpose.
  for (const char* c = text; c[0] != '\0'; ++c)
    if (c[0] == '%' && (c[1] == '1' || c[1] == '2')) ++counts[*++c - '1'];
  return std::to_string(counts[0]) + "/" + std::to_string(counts[1]);
}

TEST(Languages, EveryLanguageHasEveryListingTextWithTheBig5Placeholders) {
  for (int language = 0; language < LanguageCount(); ++language) {
    const Language& l = LanguageAt(language);
    SCOPED_TRACE(l.tag);
    ASSERT_NE(nullptr, l.listingTexts);
    for (int i = 0; i < kListingTextCount; ++i) {
      SCOPED_TRACE(i);
      const char* text = l.listingTexts[i];
      const char* big5 = kBig5ListingTexts[i];
      // Stops the test here, as the checks below read the text's first and last characters.
      ASSERT_NE(nullptr, text);
      EXPECT_NE('\0', text[0]);
      // Where the value stands may differ; that each one is said, once, may not.
      EXPECT_EQ(ListingPlaceholders(big5), ListingPlaceholders(text)) << text;
      // The pieces are joined as they are: the same blank at either end as in Big5.
      EXPECT_EQ(big5[0] == ' ', text[0] == ' ') << text;
      EXPECT_EQ(big5[std::strlen(big5) - 1] == ' ', text[std::strlen(text) - 1] == ' ') << text;
      if (l.codePage == 0) {
        EXPECT_TRUE(PrintableAscii(text)) << text;
      }
    }
  }
  // Addresses are compared here, not wording: the language entries must point at these very
  // tables.
  EXPECT_EQ(kBig5ListingTexts, LanguageAt(kTraditionalChinese).listingTexts);
  EXPECT_EQ(kEnglishListingTexts, LanguageAt(kEnglish).listingTexts);
}

TEST(Languages, ListingTextsPutTheirValuesWhereTheLanguageSaysThem) {
  const struct {
    int language;
    ListingText text;
    const char* first;
    const char* second;
    std::string want;
  } cases[] = {
      // Big5: 「key」 的 「name」, the key first.
      {kTraditionalChinese, kListRegistryValueLead, "HKEY_CURRENT_USER\\A", "V",
       "\xB5\x6E\xBF\xFD\xAD\xC8 \xA1\x75HKEY_CURRENT_USER\\A\xA1\x76 \xAA\xBA \xA1\x75V\xA1\x76 "},
      // English: the value's name first.
      {kEnglish, kListRegistryValueLead, "HKEY_CURRENT_USER\\A", "V", "Registry value \"V\" in \"HKEY_CURRENT_USER\\A\" "},
      {kEnglish, kListFromOldVersion, "2", "", "will be updated from old version 2 to the new version"},
      {kEnglish, kListCrcWindow, "10", "19", " (leaving out bytes 10 to 19)"},
      // A value holding a placeholder's spelling is put in as it is, not read again.
      {kEnglish, kListFileLead, "%2.dll", "x", "File \"%2.dll\": "},
      {kEnglish, kHeldByNote, "app.exe (process 7)", "", "(in use by: app.exe (process 7)) "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // The text already in the string must survive, which shows that the call appends and does not
    // assign. In the "%2.dll" case a second pass over the result would turn the name into "x.dll".
    std::string out = "lead|";
    AppendListingTextIn(c.language, &out, c.text, c.first, c.second);
    EXPECT_EQ("lead|" + c.want, out);
  }
}

TEST(Languages, EveryLanguageHasTheShellTextsWithTheWindowsShortcuts) {
  const ShellTexts* tables[] = {&kBig5ShellTexts, &kEnglishShellTexts};
  // The tables stand in the order of the language indexes and are indexed by them below. A
  // language added without its table stops the test here, before the loop reads past the array.
  ASSERT_EQ(static_cast<std::size_t>(kLanguageCount), sizeof tables / sizeof tables[0]);
  for (int language = 0; language < kLanguageCount; ++language) {
    const ShellTexts& t = *tables[language];
    SCOPED_TRACE(LanguageAt(language).tag);
    // The fields are listed by hand, so a new text in ShellTexts is checked only once it is added
    // here.
    const char* all[] = {t.windowCaption, t.exitButtonInitial, t.exitButtonIdle, t.exitButtonBusy, t.applyButton,
                         t.browseButton, t.targetLabel, t.descriptionHeading, t.logHeading, t.fontFace,
                         t.stopQuestionText, t.stopQuestionCaption, t.usageCaption, t.errorCaption,
                         t.windowClassErrorText, t.logFileErrorText, t.browseTitle, t.webFallbackBefore,
                         t.webFallbackAfter, t.webFallbackCaption, t.vendorLabel, t.yesButton, t.noButton,
                         t.okButton, t.usageLead, t.helpText};
    for (const char* text : all) {
      ASSERT_NE(nullptr, text);
      EXPECT_NE('\0', text[0]);
      // The help text is exempt from the ASCII rule; it is recognised by its address, not by its
      // content.
      if (LanguageAt(language).codePage == 0 && text != t.helpText) {
        EXPECT_TRUE(PrintableAscii(text)) << text;
      }
    }
    // Alt+A, Alt+B and Alt+E are the window's shortcuts whatever the language.
    EXPECT_NE(nullptr, std::strstr(t.applyButton, "&A"));
    EXPECT_NE(nullptr, std::strstr(t.browseButton, "&B"));
    EXPECT_NE(nullptr, std::strstr(t.exitButtonIdle, "&E"));
    EXPECT_NE(nullptr, std::strstr(t.exitButtonBusy, "&E"));
  }
  // Here the contents are compared: these separately named constants must agree with the Big5
  // table.
  EXPECT_STREQ(kWindowCaption, kBig5ShellTexts.windowCaption);
  EXPECT_STREQ(kFontFace, kBig5ShellTexts.fontFace);
  EXPECT_STREQ(kHelpText, kBig5ShellTexts.helpText);
  EXPECT_STREQ(kHelpUsageLead, kBig5ShellTexts.usageLead);
}

TEST(Languages, WidthsCountBig5BytesAndUtf8Characters) {
  // Two characters of two bytes each make 4. The last byte, 0x50, is also ASCII 'P', but here it
  // is the second half of a character.
  EXPECT_EQ(4, TextWidth("\xB1\xE1\xAC\x50", TextEncoding::kBig5));
  EXPECT_EQ(5, TextWidth("Hello", TextEncoding::kUtf8));
  // Five bytes but four characters, as C3 A9 is one letter.
  EXPECT_EQ(4, TextWidth("caf\xC3\xA9", TextEncoding::kUtf8));
  // Six bytes, two characters of three bytes each. A Chinese character counts as 1 here, against 2
  // in Big5.
  EXPECT_EQ(2, TextWidth("\xE6\x99\xA8\xE6\x98\x9F", TextEncoding::kUtf8));
}

// The interface language as the POSIX build reads it, set for one test and put back after.
class LanguageEnvironment : public FaultFreeTest {
 protected:
  // Name and former value of each variable. The value "\x01" marks one that was not set, so that
  // TearDown can tell it from one set to an empty string.
  std::vector<std::pair<std::string, std::string>> saved;
  void SetUp() override {
    FaultFreeTest::SetUp();
    // LC_ALL and LC_MESSAGES take precedence over LANG in POSIX, so they are removed too; the
    // tests set LANG alone and rely on it to decide.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value != nullptr ? value : std::string("\x01"));
      unsetenv(name);
    }
    ResetLanguage();
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value == "\x01") unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    ResetLanguage();
    FaultFreeTest::TearDown();
  }
};

TEST_F(LanguageEnvironment, AutoPicksChineseForAChineseInterfaceAndEnglishOtherwise) {
  const struct {
    const char* lang;
    int shown;
  } cases[] = {{"zh_TW.UTF-8", kTraditionalChinese}, {"zh_CN.GB18030", kTraditionalChinese},
               {"en_US.UTF-8", kEnglish}, {"ja_JP.UTF-8", kEnglish}, {"C.UTF-8", kEnglish}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    setenv("LANG", c.lang, 1);
    // "auto" has to look at the environment again at every call, since nothing but LANG changes
    // between the cases.
    ASSERT_TRUE(SelectLanguage("auto"));
    EXPECT_EQ(c.shown, ShownLanguageIndex());
  }
  // The last case above left English shown, so finding English afterwards proves that the refused
  // tag changed nothing.
  EXPECT_FALSE(SelectLanguage("fr"));
  EXPECT_EQ(kEnglish, ShownLanguageIndex()) << "an unknown tag leaves the language";
  // A forced language wins over every later choice.
  ASSERT_TRUE(ForceLanguage("zh-Hant"));
  // The later choice still reports success although the forced language stays in effect.
  ASSERT_TRUE(SelectLanguage("en"));
  EXPECT_EQ(kTraditionalChinese, ShownLanguageIndex());
  EXPECT_EQ(std::string(kBig5Templates[kMsgDone]), MessageTemplate(kMsgDone));
}

TEST_F(LanguageEnvironment, ExpandedTextsAreInTheShownLanguage) {
  ASSERT_TRUE(SelectLanguage("en"));
  EXPECT_EQ("Done\r", GetMessageText(kMsgDone));
  // A root of "." is put into words: the English phrase, with its own trailing blank, stands
  // between the quotes where a path would be.
  CurrentTargetRoot = ".";
  EXPECT_EQ("Error: the patch cannot update your files in \"the current folder \"! ",
            GetMessageText(kMsgCannotUpdateFolder));
  // The root is global state, so it is emptied again for the tests that follow.
  CurrentTargetRoot.clear();
}

TEST(LanguageSection, LayoutAndWhatAReaderRefuses) {
  const std::string section = WriteLanguageSection("en");
  // Four letters, a version byte, a length byte and the tag: 4 + 1 + 1 + 2 = 8 bytes. The literal
  // is split before "en" because 'e' is a hex digit and would otherwise become part of the \x02
  // escape.
  EXPECT_EQ(std::string("VLNG\x01\x02" "en", 8), section);
  std::string tag;
  ASSERT_TRUE(ReadLanguageSection(section, &tag));
  EXPECT_EQ("en", tag);
  ASSERT_TRUE(ReadLanguageSection(WriteLanguageSection("zh-Hant"), &tag));
  EXPECT_EQ("zh-Hant", tag);
  // The lengths are given explicitly so that a zero byte stays in the string, as in the empty
  // tag's 6 bytes. "Length past the end" announces 3 bytes where 2 follow.
  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"empty", ""},
      {"magic", std::string("VLNX\x01\x02" "en", 8)},
      {"version", std::string("VLNG\x02\x02" "en", 8)},
      {"length past the end", std::string("VLNG\x01\x03" "en", 8)},
      {"a byte after the tag", section + "x"},
      {"empty tag", std::string("VLNG\x01\x00", 6)},
      {"tag with a blank", std::string("VLNG\x01\x02" "e ", 8)},
      {"tag with a control byte", std::string("VLNG\x01\x02" "e\x01", 8)},
  };
  for (const auto& d : damaged) EXPECT_FALSE(ReadLanguageSection(d.bytes, &tag)) << d.what;
  // The limit is inclusive: a tag of exactly kMaxLanguageTagBytes is accepted, one byte more is
  // not.
  EXPECT_FALSE(IsLanguageTag(std::string(kMaxLanguageTagBytes + 1, 'a')));
  EXPECT_TRUE(IsLanguageTag(std::string(kMaxLanguageTagBytes, 'a')));
}

class LanguageContainerTest : public LanguageEnvironment {
 protected:
  ScratchFolder scratch;
  void TearDown() override {
    ClosePatchContainer();
    LanguageEnvironment::TearDown();
  }
  // Builds a container, writes it behind a short stub to a scratch file, makes that file the
  // program's own path and opens it. Returns what OpenPatchContainer returns: 0 on success,
  // otherwise the number of the message.
  MessageNumber Open(const ContainerContents& contents, bool damageBody = false) {
    std::vector<std::uint8_t> container;
    std::string error;
    EXPECT_TRUE(BuildContainer(contents, &container, &error)) << error;
    // The last byte before the trailer is the body's: its CRC no longer matches.
    if (damageBody) container[container.size() - kContainerTrailerSize - 1] ^= 0x40;
    const std::string path = scratch / "Patchname.exe";
    WriteFile(path, "MZ stub" + std::string(container.begin(), container.end()));
    std::strcpy(ProgramPath, path.c_str());
    // A test calls Open several times, so the previous container and language must go first;
    // otherwise a language left from the case before could pass for this one's.
    ClosePatchContainer();
    ResetLanguage();
    return OpenPatchContainer();
  }
};

TEST_F(LanguageContainerTest, TheSectionCountsOnlyBehindItsBitAfterTheBranding) {
  // With a Chinese interface, English in the cases below can come only from the section itself.
  setenv("LANG", "zh_TW.UTF-8", 1);
  const std::string branding = WriteBrandingBlock({"\xB1\xE1\xAC\x50", "Lab", ""});
  const std::string en = WriteLanguageSection("en");
  const struct {
    const char* what;
    std::string firstText;
    std::uint32_t features;
    MessageNumber result;
    int shown;
  } cases[] = {
      {"section with the bit", en, kFeatureLanguage, 0, kEnglish},
      {"branding, then the section", branding + en, kFeatureBranding | kFeatureLanguage, 0, kEnglish},
      {"auto on a Chinese interface", WriteLanguageSection("auto"), kFeatureLanguage, 0, kTraditionalChinese},
      {"section without the bit: read past", en, 0, 0, kTraditionalChinese},
      {"section after branding, branding bit only", branding + en, kFeatureBranding, kMsgPatchBroken, -1},
      {"section before the branding", en + branding, kFeatureBranding | kFeatureLanguage, kMsgPatchBroken, -1},
      {"branding without the section, both bits", branding, kFeatureBranding | kFeatureLanguage, kMsgPatchBroken, -1},
      {"a tag the program has no language for", WriteLanguageSection("fr"), kFeatureLanguage, kMsgPatchBroken, -1},
      {"a byte after the section", en + "x", kFeatureLanguage, kMsgPatchBroken, -1},
      {"empty first text with the bit", "", kFeatureLanguage, kMsgPatchBroken, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ContainerContents contents;
    contents.firstText = c.firstText;
    contents.description = "notes";
    contents.script = "script bytes";
    contents.features = c.features;
    ASSERT_EQ(c.result, Open(contents));
    // A shown value of -1 marks the refused containers, for which the language is not checked.
    if (c.shown >= 0) {
      EXPECT_EQ(c.shown, ShownLanguageIndex());
    }
    if (c.result == 0) {
      // The 5 is the length of "notes", which lies between the first text and the script. The "en"
      // section alone gives 8 + 5 = 13, with or without its bit, so an unread section is still
      // stepped over.
      EXPECT_EQ(c.firstText.size() + 5, Container.scriptStart);
    }
    if (c.result == 0 && (c.features & kFeatureBranding) != 0) {
      EXPECT_EQ("Lab", Container.branding.vendor);
    }
  }
}

TEST_F(LanguageContainerTest, ADamagedBodyWithTheBitSpeaksTheInterfaceLanguage) {
  ContainerContents contents;
  contents.firstText = WriteLanguageSection("zh-Hant");
  contents.script = "script bytes";
  contents.features = kFeatureLanguage;
  contents.codec = BodyCodec::kStored;
  // The section asks for Chinese and the interface for English, so the two sources can be told
  // apart: English below shows that the damaged body's own choice was not followed.
  setenv("LANG", "en_US.UTF-8", 1);
  ASSERT_EQ(kMsgPatchBroken, Open(contents, true));
  EXPECT_EQ(kEnglish, ShownLanguageIndex());
  EXPECT_EQ(std::string(kEnglishTemplates[kMsgPatchBroken]), GetMessageText(kMsgPatchBroken));
  // Without the bit the damaged patch says it in Big5, as it always did.
  contents.features = 0;
  contents.firstText.clear();
  ASSERT_EQ(kMsgPatchBroken, Open(contents, true));
  // LANG still says English at this point, so Chinese shows that without the bit the interface has
  // no say.
  EXPECT_EQ(kTraditionalChinese, ShownLanguageIndex());
}

}  // namespace
