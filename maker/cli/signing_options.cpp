/*
 * Turns an incomplete set of signing options into one usage message, or an empty string when
 * nothing is missing.
 */
#include "maker/writers/code_signing.h"

std::string SigningUsageError(const SigningOptions& signing) {
  if (!signing.Requested()) {
    if (!signing.passwordFile.empty()) return "--sign-pass-file needs --sign-cert and --sign-key";
    if (!signing.timestampUrl.empty()) return "--timestamp-url needs --sign-cert and --sign-key";
    return "";
  }
  // Past this point signing was requested, so one half of the pair without the other is an error.
  if (signing.certificate.empty()) return "--sign-key needs --sign-cert";
  if (signing.key.empty()) return "--sign-cert needs --sign-key";
  return "";
}
