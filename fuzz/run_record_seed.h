// The patch tie and backup folder of the run-record seeds, which the fuzzer reads them as.
#pragma once

#include <cstdint>

constexpr std::uint32_t kSeedBodyCrc = 0x2468ACE0;
constexpr std::uint32_t kSeedBodySize = 123456;
constexpr const char kSeedBackupFolderName[] = "BACKUP";
