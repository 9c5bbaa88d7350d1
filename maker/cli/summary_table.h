// The table a folder patch ends with on standard output: a line per record with what it takes
// in the patch, the totals and the container's size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "maker/planning/folder_patch.h"
#include "maker/writers/container_writer.h"

// What the table is made from: the records as the planning made them, and the container as
// the writer built it from `contents`, cut into `pieces`, written to `out`.
struct SummaryInput {
  const std::vector<FolderPatchEntry>& entries;
  bool withGroups;  // a group column: the patch has several location groups
  const ContainerContents& contents;
  const std::vector<BodyPiece>& pieces;
  BodyCodec codec;
  std::size_t containerBytes;
  const std::string& out;
};

// A record's bytes are its share of the deflated body, or its bytes in a stored one; a "~"
// marks a share that is not exact (the record shares a deflated piece, or the body is LZMA2).
void PrintSummary(const SummaryInput& input);
