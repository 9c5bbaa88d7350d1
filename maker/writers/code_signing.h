// Signing a made patch with Authenticode, through osslsigncode. The signature's certificate
// table follows the container at the end of the file, and the applier's reader finds the
// container before it (container/code_signature.h), so the signed file is still the patch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SigningOptions {
  std::string certificate;   // --sign-cert: the certificate (chain) file, PEM or DER
  std::string key;           // --sign-key: the private key file
  std::string passwordFile;  // --sign-pass-file: the key's password, read by osslsigncode only
  std::string timestampUrl;  // --timestamp-url: an RFC 3161 time-stamping server
  bool Requested() const { return !certificate.empty() || !key.empty(); }
};

// A usage error in the signing options ("" when there is none): --sign-cert and --sign-key
// go together, and the others need them.
std::string SigningUsageError(const SigningOptions& signing);

// What can be told before the long work: both files given and readable, the password file
// too when given, and osslsigncode found on PATH.
bool CheckSigning(const SigningOptions& signing, std::string* error);

// Writes the stub, the padding and `tail` as WriteStubWithTail does, signs the result with
// osslsigncode and reads it back with the applier's own container reader: it must be signed
// with the table at its end, and its extracted body must be `expectedBody` (first text,
// description and script). Only then is it renamed to `outPath`; on any failure (osslsigncode
// missing or failing, a mismatch, an interrupt) nothing is left at `outPath` or beside it.
bool WriteSignedPatch(const std::string& stubPath, const std::vector<std::uint8_t>& tail,
                      const std::string& expectedBody, const SigningOptions& signing,
                      const std::string& outPath, std::string* error);
