#include "messages/diagnostics.h"


void SetDiagnosticSink(DiagnosticSink sink) { InstalledDiagnosticSink = sink; }

bool DiagnosticsWanted() { return InstalledDiagnosticSink != nullptr; }

void Diagnose(const std::string& line) {
  if (InstalledDiagnosticSink != nullptr) InstalledDiagnosticSink(line);
}

std::string HexText(std::uint32_t value) {
  std::string text(8, '0');
  // Fills from the right, one hex digit per four bits: 0xABCD sets D, C, B, A at indexes 7 to 4,
  // and the remaining zero bits keep the padding.
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xFu];
  return text;
}

std::string RegistryKeyName(std::uint32_t rootKey, const std::string& subKey) {
  std::string root;
  switch (rootKey) {
    case 0x80000000u: root = "HKEY_CLASSES_ROOT"; break;
    case 0x80000001u: root = "HKEY_CURRENT_USER"; break;
    case 0x80000002u: root = "HKEY_LOCAL_MACHINE"; break;
    case 0x80000003u: root = "HKEY_USERS"; break;
    case 0x80000005u: root = "HKEY_CURRENT_CONFIG"; break;
    // A root without a case stays identifiable by number, for instance "root key 0x80000004".
    default: root = "root key 0x" + HexText(rootKey);
  }
  return subKey.empty() ? root : root + "\\" + subKey;
}

void DiagnoseRegistryCondition(const char* what, std::uint32_t rootKey, const std::string& subKey,
                               const std::string& valueName, bool keyOpened) {
  if (!DiagnosticsWanted()) return;
  const std::string value = valueName.empty() ? "the default value" : "the value \"" + valueName + "\"";
  const std::string key = RegistryKeyName(rootKey, subKey);
  if (!keyOpened)
    Diagnose(std::string(what) + ": the registry key " + key + " cannot be opened for reading (looked for " +
             value + ")");
  else
    Diagnose(std::string(what) + ": " + value + " of the registry key " + key +
             " is missing, empty or longer than the patch reads");
}
