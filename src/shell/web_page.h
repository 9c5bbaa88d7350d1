// Opening a web address in the program that the system has registered for ".htm" files: its
// open command is read from the registry, the address put in, and the command started. When
// any step fails the user is told, in a box, to start a browser and type the address.
#pragma once

#include <string>

// The open command with the address in place of every "%1" (both characters consumed);
// other percent pairs stay as they are. A command without "%1" gets a blank and the address
// at its end.
std::string BuildBrowserCommand(const std::string& openCommand, const std::string& address);

// The text of the box shown when no browser could be started (Big5, the address quoted).
std::string WebFallbackText(const std::string& address);

// Reads HKEY_CLASSES_ROOT\.htm (the file type's name, which must not be empty) and the
// type's shell\open\command (each value at most 301 bytes with its terminator), builds the
// command and starts it. Every failure shows the same box; nothing is logged and the window
// does not change. The address goes into a command line as it is, so only one that
// IsSafeBrandingUrl (format/branding.h) accepts is ever started, the program's own or the
// patch author's: any other gives the box too.
void OpenWebPage(const char* address);
