#include "messages/diagnostics.h"

namespace {
DiagnosticSink diagnosticSink = nullptr;
}  // namespace

void SetDiagnosticSink(DiagnosticSink sink) { diagnosticSink = sink; }

bool DiagnosticsWanted() { return diagnosticSink != nullptr; }

void Diagnose(const std::string& line) {
  if (diagnosticSink != nullptr) diagnosticSink(line);
}
