// velumor-make --help and --version: the usage text of every command and the tool's version.
#pragma once

// The usage text on standard output; returns 0. Every command's --help and -h give it too.
int HelpCommand();

// "velumor-make VERSION" on standard output; returns 0.
int VersionCommand(const char* version);
