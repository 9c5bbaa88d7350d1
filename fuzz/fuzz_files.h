// Files for the fuzz targets: their temporary folder, temporary stream files and the bytes of
// a file written by the delta interpreter.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

// Where a fuzz target keeps its own files: $TMPDIR (run_fuzzer.sh gives each run one that it
// removes afterwards, since libFuzzer ends without running destructors), else /tmp.
inline std::string TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A temporary file (deleted when closed) holding `bytes`, positioned at its start; 0 on failure.
inline FileHandle TempFileWith(const std::string& bytes) {
  const FileHandle file = CreateTempFile();
  if (file == 0) return 0;
  if (!bytes.empty() && !WriteBlock(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
    CloseFile(file);
    return 0;
  }
  SeekFromStart(file, 0);
  return file;
}

inline std::string FileBytes(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}
