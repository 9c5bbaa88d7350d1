// Settings of the posix platform layer, which stand in for what Windows itself provides.
#pragma once

#include <string>

// The registry store: a text file in the ".reg" format that regedit exports (REGEDIT4: keys as
// [HKEY_LOCAL_MACHINE\Software\Acme], values as "name"="text", dword:0000002a, hex:..,
// hex(N):.. for other types, @ for the default value). It is read at every registry call and
// written back atomically (temporary file and rename) after every change, so that a user or a
// test prepares and inspects it with a text editor. Empty: no registry (every key is missing).
void SetRegistryStorePath(const std::string& path);
const std::string& RegistryStorePath();

// What GetWindowsDirectoryA and GetSystemDirectoryA give on Windows.
void SetWindowsFolderPath(const std::string& path);
void SetSystemFolderPath(const std::string& path);

// Pause returns at once instead of sleeping, so that a test walks a whole wait (a minute of
// retries) in no time.
void SetPausesSkipped(bool skipped);
