// Picking the target with the system's file-open dialog: the full path of an existing file
// becomes the target folder text (the run takes the folder that holds it).
#pragma once

#include <cstddef>
#include <string>

// The dialog's name buffer, the terminator included.
constexpr std::size_t kFileNameCapacity = 250;

// The name the dialog opens with, from the target box's text: "." becomes ".\.", and a text
// ending in a backslash gets a full stop appended, so the dialog opens in that folder. A text
// that the name buffer cannot hold is left out (an empty name box): a cut path would name
// some other place.
std::string BrowsePrefill(const std::string& targetText);

// Opens the dialog pre-filled from the target box. When the user picks a file, its full path
// becomes TargetFolder and the target box's text; otherwise nothing changes. Starts no run.
void BrowseForTarget();
