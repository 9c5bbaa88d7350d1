// A transcript of the progress log for people who were not there (an administrator's log
// file): every entry, once final, as one line of UTF-8 text, the diagnostics after the entry
// they were raised on, and lines of the transcript's own (the start of a run, the exit code).
// It sits between the log and the active front end and passes every call on unchanged, so
// what the window shows stays exactly what it was.
#pragma once

#include <string>

#include "state/messages_state.h"

// TranscriptSink, TranscriptHeader and the transcript's record LogTranscript are in
// state/messages_state.h.

// Wraps the active front end (install that first) and starts copying. Every clear of the log
// starts a run: the entries before it are written out, then the header line.
void StartLogTranscript(TranscriptSink sink, TranscriptHeader header);

// A diagnostic (ANSI text, see diagnostics.h): written after the entry that is the log's last
// one now, once that entry is final. Fit for SetDiagnosticSink.
void TranscriptDiagnostic(const std::string& ansiLine);

// A line of the caller's own (UTF-8), after everything the log holds, the provisional last
// entry included.
void WriteTranscriptLine(const std::string& utf8Line);

// Writes every entry and diagnostic not written yet, the provisional last entry included.
void FlushLogTranscript();

// Stops copying and puts the wrapped front end back (tests).
void StopLogTranscript();

// A text of the shown language (messages/language.h) as UTF-8: Big5 (code page 950) text
// converted, a byte that does not convert written as \xNN, so nothing is lost without a trace;
// UTF-8 text as it is. Parts marked as system texts are converted from the ANSI code page.
std::string TranscriptUtf8(const std::string& big5);

// ANSI code page text (a path the system gave, a diagnostic) as UTF-8; a text that does not
// convert is kept as it is.
std::string Utf8OfAnsi(const std::string& ansi);
