// The main window's behaviour over real apply runs: the busy state and what a run shows, the
// commands and shortcuts with their busy checks, the close question and what follows an
// aborted run, the credit line, the file dialog and the description. The window services are
// recorded (support/recording_window_system.h), the log and control texts go to the recording
// front end.
#include "shell/main_window.h"

#include <filesystem>

#include "container/container.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "platform/posix/posix_settings.h"
#include "shell/shell_texts.h"
#include "shell/target_browsing.h"
#include "shell/web_page.h"
#include "shell/window_rules.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/recording_window_system.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace {

// The traces hold these numbers, so the expected strings hard-code them: "disable:101" is the Exit
// button and "move:104:..." the target box. A number changed here has to be changed in those
// strings too.
constexpr WindowHandle kMain = 100, kExit = 101, kApply = 102, kBrowse = 103, kTarget = 104,
                       kDescription = 105, kLog = 106;

std::string Big5(const std::string& utf8) {
  std::string big5;
  EXPECT_TRUE(Utf8ToBig5(utf8, &big5)) << utf8;
  return big5;
}

// Runs the real window code and apply engine between two recorders. `front` holds the log lines
// and control texts, `window` the service calls as strings such as "enable:102". A test loads a
// script, types a target, sets the answers the services shall give (`stopAnswers`, `picks`,
// `startSucceeds`) and then calls an entry point such as OnWindowCommand. To act in the middle of
// a run it sets `front->onPump`, which is called while the run pumps.
class MainWindowTest : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd front;
  ScopedRecordingWindowSystem window;
  // Taken while the fixture is constructed, before SetUp changes the current folder, so TearDown
  // can go back to it.
  std::filesystem::path previousFolder = std::filesystem::current_path();

  void SetUp() override {
    FaultFreeTest::SetUp();
    ResetEngineState();
    SetRegistryStorePath("");
    // Tests name their targets relatively: "app" means the folder app in the scratch folder, which
    // is where the file checks look for it through At().
    std::filesystem::current_path(scratch.path());
    MainWindow = kMain;
    ExitButton = kExit;
    ApplyButton = kApply;
    BrowseButton = kBrowse;
    TargetBox = kTarget;
    DescriptionBox = kDescription;
    ProgressLogBox = kLog;
  }
  // The current folder is left here because `scratch` is a member and is destroyed only after
  // TearDown; the process must not still be standing in it then.
  void TearDown() override {
    MainWindow = ExitButton = ApplyButton = BrowseButton = 0;
    TargetBox = DescriptionBox = ProgressLogBox = 0;
    std::filesystem::current_path(previousFolder);
    ClosePatchContainer();
    ResetEngineState();
    FaultFreeTest::TearDown();
  }

  // LoadFiles(2) gives f1.txt with "contents 1" and f2.txt with "contents 2". All records go into
  // a single group, and the stop test depends on that: the test pass gets through the whole group
  // before the run ends.
  void LoadFiles(int count) {
    std::string records;
    for (int i = 1; i <= count; ++i)
      records += Added("f" + std::to_string(i) + ".txt", "contents " + std::to_string(i));
    LoadScript(scratch, SingleGroupScript(records));
  }

  // Writes the recorded text directly instead of through a front end call, so typing leaves no
  // operation in a trace.
  void TypeTarget(const std::string& text) { front->controlTexts[kTarget] = text; }

  // The window services' trace without the label measurements and moves, for runs.
  std::vector<std::string> StateChanges() {
    std::vector<std::string> changes;
    // With position 0, rfind only tries the start of the string, so this is a test for the prefix;
    // any other result, npos included, keeps the operation.
    for (const std::string& op : window->operations)
      if (op.rfind("move:", 0) != 0) changes.push_back(op);
    return changes;
  }

  // Counts the lines that contain the piece, not its occurrences. It reads the log as it stands at
  // the call, so a pump hook can use it to tell how far the run has come.
  int Count(const std::string& utf8Piece) {
    const std::string piece = Big5(utf8Piece);
    int n = 0;
    for (const std::string& line : front->lines)
      if (line.find(piece) != std::string::npos) ++n;
    return n;
  }

  // The body has to supply both steps of the lookup: the default value of .htm names a file type,
  // and that type's shell\open\command key holds the browser command. Each call replaces the
  // previous association, as all write the same registry.reg.
  void UseHtmCommand(const std::string& regBody) {
    WriteFile(At("registry.reg"), "REGEDIT4\r\n\r\n" + regBody);
    SetRegistryStorePath(At("registry.reg"));
  }

  std::string At(const std::string& name) { return scratch / name; }
};

TEST_F(MainWindowTest, ASuccessfulRunLogsItsOutcomeHidesApplyAndLeavesBrowseDisabled) {
  LoadFiles(2);
  TypeTarget("app");
  // One trace for both recorders, so the order of log and window changes shows.
  window->onOperation = [&](const std::string& op) { front->operations.push_back(op); };

  OnWindowCommand(kApply);

  EXPECT_EQ("app", TargetFolder);
  EXPECT_EQ("contents 1", ReadFile(At("app/f1.txt")));
  EXPECT_EQ("contents 2", ReadFile(At("app/f2.txt")));
  EXPECT_EQ(0, Busy);
  const std::vector<std::string> expectedLines = {
      Big5("正在檢查更新程式檔案，是否真的能夠被套用 :"),
      "",
      Big5("目前正執行 「f1.txt」 檔案的更新 : 完畢"),
      Big5("目前正執行 「f2.txt」 檔案的更新 : 完畢"),
      "",
      Big5("太好了! 更新程式成功的更新完畢了! ^_^"),
  };
  EXPECT_EQ(expectedLines, front->lines);

  // Busy first, then the log is emptied, then Browse and the target box are disabled; after
  // the run, message 24 comes before Apply is hidden, and the idle state is last.
  const auto starts = [](const std::string& op, const char* prefix) {
    return op.rfind(prefix, 0) == 0;
  };
  std::vector<std::string> order;
  for (const std::string& op : front->operations) {
    if (op == "clear" || starts(op, "settext:101:") || starts(op, "append:") ||
        starts(op, "enable:") || starts(op, "disable:") || starts(op, "show:") ||
        starts(op, "hide:") || starts(op, "cursor:"))
      order.push_back(op);
  }
  const std::string lastLine = "append:" + expectedLines.back();
  const std::vector<std::string> expectedOrder = {
      "settext:101:" + std::string(kExitButtonBusyText), "disable:101", "disable:102",
      "cursor:wait", "clear", "disable:103", "disable:104"};
  // These size checks have to stop the test, since begin() + 7 and end() - 6 would leave a shorter
  // vector. The 7 and the 6 are the lengths of the two expected lists and must follow them when an
  // entry is added.
  ASSERT_GE(order.size(), expectedOrder.size());
  EXPECT_EQ(expectedOrder, std::vector<std::string>(order.begin(), order.begin() + 7));
  const std::vector<std::string> expectedEnd = {
      lastLine, "hide:102", "settext:101:" + std::string(kExitButtonIdleText), "enable:101",
      "enable:102", "cursor:arrow"};
  ASSERT_GE(order.size(), expectedEnd.size());
  EXPECT_EQ(expectedEnd, std::vector<std::string>(order.end() - 6, order.end()));
  // After a success Browse stays disabled, while "enable:102" above comes after "hide:102": Apply
  // is hidden but enabled, which keeps its shortcut working.
  for (const std::string& op : order) EXPECT_NE("enable:103", op);
}

// Against the successful run, 103 and 104 are enabled again before the idle state is shown and
// "hide:102" is missing. TargetFolder is set by hand because StartApplyRun is called without the
// Apply command, which otherwise takes it from the box.
TEST_F(MainWindowTest, AFailedRunEnablesBrowseAndTheTargetBoxAgain) {
  LoadFiles(1);
  TypeTarget("app");
  TargetFolder = "app";

  ArmFault(FaultKind::CreateFolder, 1, true);  // the work folder cannot be made
  EXPECT_EQ(kMsgCannotCreateWorkFolder, StartApplyRun());
  DisarmFaults();

  const std::vector<std::string> expected = {"disable:101", "disable:102", "cursor:wait",
                                             "disable:103", "disable:104", "enable:103",
                                             "enable:104",  "enable:101",  "enable:102",
                                             "cursor:arrow"};
  EXPECT_EQ(expected, StateChanges());
  EXPECT_EQ(0, Count("太好了"));
  EXPECT_EQ(Big5("離開(&E)"), front->controlTexts[kExit]);
}

// The empty operations show that the command gives up before the busy state. f1.txt is looked for
// directly in the scratch folder, the current folder, where a run without a target folder would
// put it.
TEST_F(MainWindowTest, ApplyWithAnEmptyTargetBoxStartsNothing) {
  LoadFiles(1);
  TypeTarget("");
  OnWindowCommand(kApply);
  EXPECT_EQ("", TargetFolder);
  EXPECT_TRUE(window->operations.empty());
  EXPECT_TRUE(front->lines.empty());
  EXPECT_FALSE(PathExists(At("f1.txt")));
}

TEST_F(MainWindowTest, YesToTheCloseQuestionStopsTheRunAndApplyThenTriesAgain) {
  LoadFiles(3);
  TypeTarget("app");
  window->stopAnswers = {true};
  // The pump hook is called many times in a run; the flag limits it to one question, matching the
  // single scripted answer.
  bool asked = false;
  // Closed while the test pass is at its first file.
  front->onPump = [&] {
    if (Busy && !asked && Count("目前正執行 「f1.txt」") == 1) {
      asked = true;
      OnCloseRequest();
    }
  };

  // The first run, as start-up starts it.
  TargetFolder = "app";
  EXPECT_EQ(kMsgStoppedByUser, StartApplyRun());
  // The flag outlives the stopped run. The Apply command further down has to clear it, or the
  // second run would be stopped as well.
  EXPECT_EQ(1, AbortRequested);
  ASSERT_EQ(1u, window->stopQuestions.size());
  EXPECT_EQ(kStopQuestionText, window->stopQuestions[0]);
  EXPECT_EQ(1, std::count(window->operations.begin(), window->operations.end(),
                          "stop-question:" + std::string(kStopQuestionCaption)));
  EXPECT_EQ(1, Count("注意，由於使用者自行要求程式中斷"));
  // The test pass finished its one group; the commit pass stopped before touching a file.
  EXPECT_EQ(1, Count("目前正執行 「f3.txt」"));
  EXPECT_FALSE(PathExists(At("app/f1.txt")));
  EXPECT_FALSE(PathExists(At("app/PATCH0.TMP/f1.txt")));
  // Nothing closed the window, and the user can try again.
  const std::vector<std::string> changes = StateChanges();
  EXPECT_EQ(0, std::count(changes.begin(), changes.end(), "destroy"));
  EXPECT_EQ(1, std::count(changes.begin(), changes.end(), "enable:103"));
  EXPECT_EQ(1, std::count(changes.begin(), changes.end(), "enable:104"));
  EXPECT_EQ(0, std::count(changes.begin(), changes.end(), "hide:102"));

  front->onPump = nullptr;
  window->ClearTrace();
  OnWindowCommand(kApply);
  EXPECT_EQ(0, AbortRequested);
  EXPECT_EQ(1, Count("太好了! 更新程式成功的更新完畢了!"));
  // Nobody empties the log by hand between the runs: the new run clears it at its start, so the
  // first run's stop message is gone.
  EXPECT_EQ(0, Count("注意，由於使用者自行要求程式中斷"));
  EXPECT_EQ("contents 3", ReadFile(At("app/f3.txt")));
}

TEST_F(MainWindowTest, AltAAfterAnAbortedRunAlsoTriesAgain) {
  LoadFiles(1);
  TypeTarget("app");
  AbortRequested = 1;  // left by a run the user stopped
  OnShortcut('a');
  EXPECT_EQ(0, AbortRequested);
  EXPECT_EQ(1, Count("太好了!"));
  // The shortcut does not start the run itself. It sends the button's command, so whatever
  // OnWindowCommand does for a click, such as clearing the abort flag, happens here too.
  EXPECT_EQ("send:102", window->operations.front());
}

TEST_F(MainWindowTest, NoToTheCloseQuestionLetsTheRunGoOn) {
  LoadFiles(2);
  TypeTarget("app");
  window->stopAnswers = {false};
  bool asked = false;
  front->onPump = [&] {
    if (Busy && !asked && Count("目前正執行 「f1.txt」") == 1) {
      asked = true;
      OnCloseRequest();
    }
  };
  OnWindowCommand(kApply);
  // Without this check the test would also pass if the hook had never found its moment and no
  // question had been put.
  EXPECT_TRUE(asked);
  EXPECT_EQ(0, AbortRequested);
  EXPECT_EQ(1, Count("太好了!"));
  EXPECT_EQ("contents 2", ReadFile(At("app/f2.txt")));
}

TEST_F(MainWindowTest, WhileBusyEveryCommandIsRefusedButTheCreditLineOpensThePage) {
  LoadFiles(2);
  TypeTarget("app");
  UseHtmCommand("[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"htmlfile\"\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\r\n@=\"browser %1\"\r\n");
  // A pick is at hand, so a Browse command let through by mistake would change TargetFolder and
  // fail the last check.
  window->picks = {{true, "D:\\elsewhere\\x.ini"}};
  bool tried = false;
  front->onPump = [&] {
    if (!Busy || tried) return;
    // Set before the calls, so that a pump from inside one of them returns at once instead of
    // starting the series again.
    tried = true;
    OnWindowCommand(kExit);
    OnWindowCommand(kBrowse);
    OnWindowCommand(kApply);
    for (unsigned c : {'a', 'b', 'e'}) OnShortcut(c);
    OnCreditLineClick(140, 350);
  };

  OnWindowCommand(kApply);

  ASSERT_TRUE(tried);
  for (const std::string& op : window->operations) {
    SCOPED_TRACE(op);
    EXPECT_NE("destroy", op);
    EXPECT_NE(0u, op.rfind("file-dialog:", 0));
    EXPECT_NE(0u, op.rfind("send:", 0));
  }
  EXPECT_EQ(1, std::count(window->operations.begin(), window->operations.end(),
                          "start:browser http://www.velumor.example/"));
  EXPECT_EQ(1, Count("正在檢查更新程式檔案"));  // one run only
  EXPECT_EQ(1, Count("太好了!"));
  EXPECT_EQ("app", TargetFolder);
}

// Only the small letters act; capitals, a blank and other characters leave the trace empty. 'a' is
// not in the table because it starts a run, which other tests cover.
TEST_F(MainWindowTest, ShortcutsWhileIdleSendTheirButtonsCommand) {
  struct Case {
    unsigned character;
    std::vector<std::string> operations;
  } cases[] = {
      {'e', {"send:101", "destroy"}},
      {'b', {"send:103", "file-dialog:D:\\App\\Setup.ini", "enable:101", "enable:102",
             "cursor:arrow"}},
      {'A', {}}, {'B', {}}, {'E', {}}, {' ', {}}, {'x', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.character)));
    window->ClearTrace();
    TypeTarget("D:\\App\\Setup.ini");
    OnShortcut(c.character);
    EXPECT_EQ(c.operations, window->operations);
  }
}

// Hiding Apply does not take its command away. The second run uses the script loaded once at the
// top and the text now in the box, so the same patch reaches a second folder.
TEST_F(MainWindowTest, AfterASuccessfulRunAltAStillStartsARunOnTheTargetBoxText) {
  LoadFiles(1);
  TypeTarget("first");
  OnWindowCommand(kApply);
  ASSERT_EQ("contents 1", ReadFile(At("first/f1.txt")));
  ASSERT_NE(window->operations.end(),
            std::find(window->operations.begin(), window->operations.end(), "hide:102"));

  TypeTarget("second");
  OnShortcut('a');
  EXPECT_EQ("second", TargetFolder);
  EXPECT_EQ("contents 1", ReadFile(At("second/f1.txt")));
}

TEST_F(MainWindowTest, BrowsePreFillsTheDialogAndTakesThePickedFile) {
  const std::string long249(249, 'x');
  const std::string long250(250, 'x');
  struct Case {
    const char* what;
    std::string boxText;
    bool picked;
    const char* pickedPath;
    std::string prefill;
    std::string boxAfter;
    std::string targetAfter;
    bool applyEnabled;
  };
  // An entry that ends in a backslash gets a "." behind it, "." itself becomes ".\.", and a file
  // name goes in unchanged. A text of 250 bytes is left out of the dialog but stays in the box.
  // TargetFolder starts as "." in each case, so "." in the target column means that a cancelled
  // dialog left it alone.
  const std::vector<Case> cases = {
      {"the current folder", ".", true, "D:\\App\\Setup.ini", ".\\.", "D:\\App\\Setup.ini",
       "D:\\App\\Setup.ini", true},
      {"a folder with a closing backslash", "C:\\Games\\", false, "", "C:\\Games\\.",
       "C:\\Games\\", ".", true},
      {"a file name", "C:\\Games\\a.exe", false, "", "C:\\Games\\a.exe", "C:\\Games\\a.exe",
       ".", true},
      {"an empty box", "", false, "", "", "", ".", false},
      {"an empty box, then a pick", "", true, "E:\\b.dat", "", "E:\\b.dat", "E:\\b.dat", true},
      {"just a backslash", "\\", false, "", "\\.", "\\", ".", true},
      {"249 bytes fit the name buffer", long249, false, "", long249, long249, ".", true},
      {"250 bytes do not: left out", long250, false, "", "", long250, ".", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TargetFolder = ".";
    TypeTarget(c.boxText);
    window->ClearTrace();
    ScriptedPick pick;
    pick.picked = c.picked;
    pick.path = c.pickedPath;
    window->picks = {pick};
    OnWindowCommand(kBrowse);
    ASSERT_FALSE(window->operations.empty());
    EXPECT_EQ("file-dialog:" + c.prefill, window->operations[0]);
    EXPECT_EQ(kBrowseTitle, window->dialogTitles.back());
    EXPECT_EQ(c.boxAfter, front->controlTexts[kTarget]);
    EXPECT_EQ(c.targetAfter, TargetFolder);
    // Picked or not, the idle state is shown again for the box as it is now.
    EXPECT_EQ(Big5("離開(&E)"), front->controlTexts[kExit]);
    const std::vector<std::string> tail = {"enable:101",
                                           c.applyEnabled ? "enable:102" : "disable:102",
                                           "cursor:arrow"};
    EXPECT_EQ(tail, std::vector<std::string>(window->operations.end() - 3,
                                             window->operations.end()));
  }
}

TEST_F(MainWindowTest, CloseWhileIdleDestroysTheWindowWithoutAsking) {
  OnCloseRequest();
  EXPECT_EQ(std::vector<std::string>{"destroy"}, window->operations);
  EXPECT_TRUE(window->stopQuestions.empty());
}

TEST_F(MainWindowTest, CommandsFromOtherControlsDoNothing) {
  for (WindowHandle control : {kTarget, kDescription, kLog, kMain, WindowHandle{0}}) {
    SCOPED_TRACE(control);
    OnWindowCommand(control);
  }
  EXPECT_TRUE(window->operations.empty());
}

// Byte 0x01 and a lone \r each turn into \r\r\n, while \n passes unchanged, so "one\x01two"
// becomes "one\r\r\ntwo" and "three\nfour" stays as it is.
TEST_F(MainWindowTest, SetDescriptionFillsAndShowsTheBoxAndMovesTheRowsDown) {
  window->labelWidth = 54;
  SetDescription("one\x01two\rthree\nfour");
  EXPECT_EQ("one\r\r\ntwo\r\r\nthree\nfour", front->controlTexts[kDescription]);
  // Set as it is: no pump right after it.
  ASSERT_FALSE(front->operations.empty());
  EXPECT_EQ("settext:105:one\r\r\ntwo\r\r\nthree\nfour", front->operations.back());
  // The target box starts 25 after the label's width and ends at 500: 54 + 25 = 79 and 79 + 421 =
  // 500. Compared with the layout without a description, the rows lie 150 lower (10 becomes 160,
  // 65 becomes 215) and the log is 150 shorter, so its bottom edge stays at 340.
  const std::vector<std::string> expected = {"show:105", "move:104:79,160,421,25",
                                             "move:103:519,160,65,25", "move:106:9,215,575,125"};
  EXPECT_EQ(expected, window->operations);
  EXPECT_EQ(std::vector<std::string>{kTargetLabel}, window->measured);
}

TEST_F(MainWindowTest, LayoutWithoutDescriptionFollowsTheMeasuredLabel) {
  window->labelWidth = 68;
  LayoutControls(false);
  const std::vector<std::string> expected = {"move:104:93,10,407,25", "move:103:519,10,65,25",
                                             "move:106:9,65,575,275"};
  EXPECT_EQ(expected, window->operations);
}

// The points sit at the edges of the two areas. At height 355, x 244 misses the first area and x
// 274 the second, while 243 and 275 open the page. The last two points have a good x but miss by
// height: 348 and 362 are outside, 349 and 361 inside.
TEST_F(MainWindowTest, CreditLineClicksOutsideBothAreasOpenNothing) {
  UseHtmCommand("[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"htmlfile\"\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\r\n@=\"b %1\"\r\n");
  for (const auto& [x, y] : {std::pair{136, 355}, {244, 355}, {274, 355}, {430, 355},
                             {200, 348}, {300, 362}}) {
    OnCreditLineClick(x, y);
  }
  EXPECT_TRUE(window->operations.empty());
  OnCreditLineClick(243, 361);
  OnCreditLineClick(275, 349);
  EXPECT_EQ(2u, window->operations.size());
}

TEST_F(MainWindowTest, BrandingShowsTheAuthorsTextsAndOpensTheAuthorsPage) {
  UseHtmCommand("[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"htmlfile\"\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\r\n@=\"b \\\"%1\\\"\"\r\n");
  MainWindow = 100;
  ApplyBranding({Big5("晨星更新"), Big5("晨星"), "https://cx.example/help"});
  EXPECT_EQ(Big5("晨星更新"), front->controlTexts[MainWindow]) << "the caption is set on the window";
  const std::vector<PlacedText> credit = CreditLineTexts();
  EXPECT_EQ(Big5("晨星"), credit[0].text);
  // The credit line shows the address without its scheme and, as the second branding below shows,
  // without a lone closing slash. The click still opens the address in full.
  EXPECT_EQ("cx.example/help", std::string(credit[1].text));
  OnCreditLineClick(140, 350);
  EXPECT_EQ(std::vector<std::string>{"start:b \"https://cx.example/help\""}, window->operations);

  // A field left empty keeps the program's own text.
  ResetBrandingTexts();
  front->controlTexts.clear();
  window->ClearTrace();
  ApplyBranding({"", "", "http://cx.example/"});
  EXPECT_EQ(0u, front->controlTexts.count(MainWindow)) << "no caption given: none set";
  EXPECT_STREQ(VendorLabel, CreditLineTexts()[0].text);
  EXPECT_EQ("cx.example", std::string(CreditLineTexts()[1].text));
  ResetBrandingTexts();
  EXPECT_EQ(std::string(kWindowCaption), ShownTexts().caption);
  EXPECT_STREQ(WebAddress, CreditLineTexts()[1].text);
  EXPECT_EQ(std::string(WebPageAddress), ShownTexts().webPageAddress);
}

TEST_F(MainWindowTest, TheLauncherStartsNoAddressThatCouldChangeTheCommand) {
  UseHtmCommand("[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"htmlfile\"\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\r\n@=\"b \\\"%1\\\"\"\r\n");
  // Put into "%1" as it is, the quotation mark in this address would end the argument early and
  // leave "& calc" as a part of the command line. Such an address gets the fallback box and no
  // start at all.
  OpenWebPage("http://cx.example/\" & calc \"");
  ASSERT_FALSE(window->operations.empty());
  EXPECT_EQ("notice:Info", window->operations.back());
  for (const std::string& op : window->operations) EXPECT_NE(0u, op.rfind("start:", 0)) << op;
}

// Only the pair %1 is replaced; %2 and a single % stay. In "%%1" the second % belongs to the pair,
// so one % remains in front of the address. A command without the pair gets a blank and the
// address at its end.
TEST(BuildBrowserCommand, TheAddressGoesInPlaceOfEveryPercentOne) {
  const std::string a = "http://x.example/";
  struct Case {
    std::string command, expected;
  } cases[] = {
      {"\"C:\\b.exe\" \"%1\"", "\"C:\\b.exe\" \"" + a + "\""},
      {"b.exe %1 -- %1", "b.exe " + a + " -- " + a},
      {"b.exe %2 %1%1", "b.exe %2 " + a + a},
      {"b.exe -new", "b.exe -new " + a},
      {"b.exe %", "b.exe % " + a},
      {"b.exe %%1", "b.exe %" + a},
      {"", " " + a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.expected, BuildBrowserCommand(c.command, a));
  }
}

TEST_F(MainWindowTest, OpenWebPageReadsTheHtmAssociationOrShowsTheFallbackBox) {
  const std::string page = WebPageAddress;
  const std::string command300 = "b " + std::string(298, 'x');  // 301 bytes with terminator
  const std::string command301 = "b " + std::string(299, 'x');
  // The case with an empty file type also registers a command under \shell\open\command, the path
  // that joining an empty type would lead to, and still expects the box. The two long commands
  // contain no %1, so the one that fits has the page appended.
  struct Case {
    const char* what;
    std::string reg;
    bool startSucceeds;
    std::string started;  // empty: the box is shown
  } cases[] = {
      {"the registered command", "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"t\"\r\n"
       "[HKEY_CLASSES_ROOT\\t\\shell\\open\\command]\r\n@=\"\\\"C:\\\\b.exe\\\" \\\"%1\\\"\"\r\n",
       true, "\"C:\\b.exe\" \"" + page + "\""},
      {"a command without %1", "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"t\"\r\n"
       "[HKEY_CLASSES_ROOT\\t\\shell\\open\\command]\r\n@=\"b.exe\"\r\n", true, "b.exe " + page},
      {"a command of 300 bytes", "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"t\"\r\n"
       "[HKEY_CLASSES_ROOT\\t\\shell\\open\\command]\r\n@=\"" + command300 + "\"\r\n", true,
       command300 + " " + page},
      {"a command of 301 bytes", "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"t\"\r\n"
       "[HKEY_CLASSES_ROOT\\t\\shell\\open\\command]\r\n@=\"" + command301 + "\"\r\n", true, ""},
      {"the command cannot be started", "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"t\"\r\n"
       "[HKEY_CLASSES_ROOT\\t\\shell\\open\\command]\r\n@=\"b.exe\"\r\n", false, ""},
      {"an empty file type", "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"\"\r\n"
       "[HKEY_CLASSES_ROOT\\shell\\open\\command]\r\n@=\"b.exe\"\r\n", true, ""},
      {"no .htm key", "[HKEY_CLASSES_ROOT\\t\\shell\\open\\command]\r\n@=\"b.exe\"\r\n", true, ""},
      {"no open command", "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"t\"\r\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseHtmCommand(c.reg);
    window->ClearTrace();
    window->notices.clear();
    window->startSucceeds = c.startSucceeds;
    OpenWebPage(WebPageAddress);
    if (!c.started.empty()) {
      EXPECT_EQ(std::vector<std::string>{"start:" + c.started}, window->operations);
      EXPECT_TRUE(window->notices.empty());
    } else {
      ASSERT_FALSE(window->operations.empty());
      // Only the last operation is compared, because a start that failed may come before the box.
      EXPECT_EQ("notice:Info", window->operations.back());
      ASSERT_EQ(1u, window->notices.size());
      EXPECT_EQ(Big5("更新程式無法自動的執行系統中的網際網路瀏覽器。 所以請您手動去執行，"
                     "並且輸入 \"http://www.velumor.example/\" 這個網址!"),
                window->notices[0]);
    }
  }
  EXPECT_TRUE(front->lines.empty());  // nothing is logged
}

}  // namespace
