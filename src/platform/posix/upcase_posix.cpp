// Windows' upper case of a UTF-16 code unit on Linux, from the table that
// scripts/upcase_table.py generates from the Unicode character database.
#include "platform/utf8_text.h"

namespace {

struct UpcaseRun {
  std::uint16_t first;   // the run's first code unit
  std::uint16_t count;   // code units in it
  std::uint8_t stride;   // 1: every unit from `first`; 2: every second one
  std::uint16_t delta;   // upper case minus the unit, modulo 0x10000
};

constexpr UpcaseRun kRuns[] = {
#include "platform/posix/upcase_table.inc"
};

}  // namespace

std::uint16_t UpperCodeUnit(std::uint16_t unit) {
  // The runs are in order of their first unit and do not overlap: the last run that starts at
  // or before `unit` is the only one that can hold it.
  std::size_t low = 0, high = sizeof kRuns / sizeof kRuns[0];
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (kRuns[middle].first <= unit) low = middle + 1; else high = middle;
  }
  if (low == 0) return unit;
  const UpcaseRun& run = kRuns[low - 1];
  const unsigned offset = unit - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return unit;
  return static_cast<std::uint16_t>(unit + run.delta);
}
