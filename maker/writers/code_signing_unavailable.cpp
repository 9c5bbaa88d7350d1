// The Windows build of the maker signs nothing: signing runs osslsigncode, which is a Linux
// tool here. The options are refused before the long work, with what to do instead.
#include "maker/writers/code_signing.h"

namespace {

const char kUnavailable[] =
    "signing is available in the Linux build of velumor-make only; make the patch without the "
    "signing options and sign the written file afterwards with an Authenticode signing tool";

}  // namespace

bool CheckSigning(const SigningOptions&, std::string* error) {
  *error = kUnavailable;
  return false;
}

bool WriteSignedPatch(const std::string&, const std::vector<std::uint8_t>&, const std::string&,
                      const SigningOptions&, const std::string&, std::string* error) {
  *error = kUnavailable;
  return false;
}
