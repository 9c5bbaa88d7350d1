// The main window's behaviour, apart from the window system: the busy state, starting an
// apply run, the description, the layout, and what each command, shortcut, credit-line click
// and close request does. The Win32 window procedure hands its messages here; every window
// service goes through window_system.h, so all of it runs natively in the unit tests.
//
// One thread. An apply run executes inside StartApplyRun and drains the message queue
// between its steps, so the handlers below are entered again while a run is in progress;
// every one that would start another action checks Busy first.
#pragma once

#include "format/branding.h"
#include "messages/front_end.h"
#include "state/process_state.h"

// The three push buttons (the other controls are in messages/front_end.h). Commands are told
// apart by these handles: the controls carry no identifiers.
extern WindowHandle ExitButton;
extern WindowHandle ApplyButton;
extern WindowHandle BrowseButton;

// Sets Busy and shows it: the Exit button's text and enabled state, whether Apply is enabled
// (idle with a non-empty target box; computed only here) and the cursor. Touches neither the
// Browse button nor the target box.
void SetBusy(bool busy);

// One apply run from the window: busy, empty log, Browse and the target box disabled, the
// run, then on success kMsgPatchApplied and the Apply button hidden (Browse and the target box
// stay disabled), on failure Browse and the target box enabled again; idle. Returns the run's
// result.
MessageNumber StartApplyRun();

// The dry run of /check from the window (engine/file_listing's ListRun): busy, empty log, the
// listing, idle; Browse, the target box and Apply stay usable, so that the user can apply
// after looking. Sets LastRunResult and returns the listing's result.
MessageNumber StartCheckRun();

// The window of a patch that asks first: the target box shows the folder the run would take
// (the root its first location resolves to, a registry location's folder among them; the
// given folder when none resolves), and LastRunResult is kMsgApplyDeclined until Apply starts
// a run. Nothing is logged or written.
void AwaitApply();

// The result of the last run that StartApplyRun started (0 before any): what an unattended
// or scripted start ends the process with.
extern MessageNumber LastRunResult;
// Set at start-up by /undo (and /force): StartApplyRun then runs the undo (engine/undo_run.h)
// instead of the patch, and its success line is the undo's.
extern bool UndoRequested;
extern bool UndoForced;

// Shows the patch's description (a zero-terminated byte text) in the description box and lays
// the window out for it.
void SetDescription(const char* text);

// The patch author's caption, vendor line and web address (checked by the container reader)
// in place of the program's own: the caption is set on MainWindow at once, the credit line
// paints and opens the author's texts from then on. Start-up calls it while the window is
// still hidden, only for a patch that carries branding.
void ApplyBranding(const Branding& branding);

// Places the target box, the Browse button and the log for a window with or without the
// description.
void LayoutControls(bool descriptionShown);

// The width in pixels of `text` in the system font of a display device context.
int LabelWidth(const char* text);

// WM_COMMAND from `control`: Exit, Browse or Apply, each refused while busy; commands from any
// other control (the edit boxes' notifications) do nothing.
void OnWindowCommand(WindowHandle control);
// WM_SYSCHAR: while idle, a, b and e send the window the command of Apply, Browse or Exit.
void OnShortcut(unsigned character);
// WM_LBUTTONDOWN at client coordinates: a click on the credit line opens the web page, busy
// or not.
void OnCreditLineClick(int x, int y);
// WM_CLOSE: while idle the window is destroyed; during a run the user is asked, and Yes only
// sets AbortRequested, which the run notices at its next abort test.
void OnCloseRequest();
