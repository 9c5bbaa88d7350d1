#include "maker/writers/code_signing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "container/code_signature.h"
#include "container/container.h"
#include "maker/cli/interrupt.h"
#include "maker/writers/container_writer.h"

namespace {

const char kSigner[] = "osslsigncode";
// What is kept of the signer's output for the error line.
constexpr std::size_t kOutputKept = 16 * 1024;

// The full path that execvp would run for a bare program name, or "" when there is none.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    const std::string folder = colon == start ? "." : folders.substr(start, colon - start);
    const std::string candidate = folder + "/" + program;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return "";
}

bool Readable(const std::string& what, const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = "cannot read the " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "the " + what + " " + path + " is not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The signer's output as one line: its lines joined by "; ", without OpenSSL's error stack
// ("40F0...:error:...") and password prompts when anything else is there.
std::string OneLine(const std::string& output) {
  std::vector<std::string> lines, all;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    line = first == std::string::npos ? "" : line.substr(first);
    start = end + 1;
    if (line.empty()) continue;
    all.push_back(line);
    const std::size_t colon = line.find(":error:");
    const bool stack = colon != std::string::npos && colon > 0 &&
                       line.find_first_not_of("0123456789ABCDEFabcdef") == colon;
    if (!stack && line.rfind("Enter PEM pass phrase", 0) != 0) lines.push_back(line);
  }
  if (lines.empty()) lines = all;
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "; ") + line;
  return joined;
}

// Writes one byte to the child; its SIGPIPE, should the child be gone, is taken here instead
// of ending the process.
void Release(int fd) {
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const char go = 'g';
  sigset_t pending;
  if (write(fd, &go, 1) != 1 && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    int taken = 0;
    sigwait(&pipeSignal, &taken);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The command line of `osslsigncode sign` from `in` to `out`: the password only through
// -readpass, never on the command line itself.
std::vector<std::string> SignerArguments(const SigningOptions& signing, const std::string& in,
                                         const std::string& out) {
  std::vector<std::string> args = {kSigner, "sign", "-certs", signing.certificate, "-key", signing.key};
  if (!signing.passwordFile.empty()) args.insert(args.end(), {"-readpass", signing.passwordFile});
  args.insert(args.end(), {"-h", "sha256"});
  if (!signing.timestampUrl.empty()) args.insert(args.end(), {"-ts", signing.timestampUrl});
  args.insert(args.end(), {"-in", in, "-out", out});
  return args;
}

// A started signer that waits for its go: the read end of its stdout and stderr, and the
// write end of the pipe it waits on.
struct StartedSigner {
  pid_t pid = -1;
  int output = -1;
  int start = -1;
};

// The forked child: waits for the parent's byte, then runs `argv` in a session of its own
// (no terminal, so it can never stop to ask for a password), with stdin from `nothing`
// (/dev/null) and its stdout and stderr into the output pipe. Only async-signal-safe calls.
[[noreturn]] void RunSignerInChild(char* const* argv, int nothing, const int output[2], const int start[2]) {
  close(start[1]);
  char go;
  if (read(start[0], &go, 1) != 1) _exit(127);
  setsid();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);  // the parent blocks the interrupt signals
  dup2(nothing, 0);
  dup2(output[1], 1);
  dup2(output[1], 2);
  execvp(argv[0], argv);
  const char message[] = "cannot be started\n";
  if (write(2, message, sizeof message - 1) < 0) _exit(127);
  _exit(127);
}

// Forks the signer (an argv vector, never a shell), which waits for a byte from the parent
// before it starts the program and ends at once when the parent dies before that. On failure
// nothing is left open.
bool StartSigner(char* const* argv, StartedSigner* signer, std::string* error) {
  int output[2], start[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(start, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(output[0]);
    close(output[1]);
    return false;
  }
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = nothing < 0 ? -1 : fork();
  if (pid == 0) RunSignerInChild(argv, nothing, output, start);
  const int failure = errno;
  close(output[1]);
  close(start[0]);
  if (nothing >= 0) close(nothing);
  if (pid < 0) {
    close(output[0]);
    close(start[1]);
    *error = std::string("cannot start osslsigncode: ") + std::strerror(failure);
    return false;
  }
  *signer = StartedSigner{pid, output[0], start[1]};
  return true;
}

// Gives the started signer its go and reads its output to the end (the first kOutputKept
// bytes are kept), registered to be killed on an interrupt before it can write anything.
std::string SignerOutput(const StartedSigner& signer) {
  std::string text;
  const StoppedOnInterrupt stopped(signer.pid);
  Release(signer.start);
  close(signer.start);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(signer.output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < kOutputKept) text.append(buffer, static_cast<std::size_t>(n));
  }
  // Waited for without reaping, so that its number cannot be reused while it is registered.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(signer.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  return text;
}

// Runs `osslsigncode sign` from `in` to `out`. The child's stdout and stderr are kept for the
// error line.
bool RunSigner(const SigningOptions& signing, const std::string& in, const std::string& out, std::string* error) {
  std::vector<std::string> args = SignerArguments(signing, in, out);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  StartedSigner signer;
  if (!StartSigner(argv.data(), &signer, error)) return false;
  const std::string text = SignerOutput(signer);
  close(signer.output);
  int status = 0;
  while (waitpid(signer.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  const std::string said = OneLine(text);
  if (WIFEXITED(status))
    *error = "osslsigncode exited with code " + std::to_string(WEXITSTATUS(status));
  else
    *error = "osslsigncode was ended by signal " + std::to_string(WTERMSIG(status));
  if (!said.empty()) *error += ": " + said;
  return false;
}

// Reads the signed file with the applier's reader, as velumor-make inspect does.
bool ReadsBackAsSigned(const std::string& path, const std::string& expectedBody, std::string* error) {
  if (path.size() >= kPathCapacity) {
    *error = "the path " + path + " is too long for the applier to read back";
    return false;
  }
  ClosePatchContainer();
  std::strcpy(ProgramPath, path.c_str());
  const MessageNumber r = OpenPatchContainer();
  bool same = false;
  if (r != 0) {
    *error = "the signed patch cannot be read back (message " + std::to_string(r) + ")";
    if (IsBadCertificateTable(ProgramContainerEnd.table))
      *error += std::string(": ") + CertificateTableText(ProgramContainerEnd.table);
  } else if (ProgramContainerEnd.table != CertificateTable::AtEnd) {
    *error = std::string("the signed patch reads as ") + CertificateTableText(ProgramContainerEnd.table);
  } else if (FileLength(Container.workingFile) != expectedBody.size()) {
    *error = "the signed patch gives back " + std::to_string(FileLength(Container.workingFile)) +
             " bytes of patch body for " + std::to_string(expectedBody.size());
  } else {
    same = true;
    char buffer[64 * 1024];
    SeekFromStart(Container.workingFile, 0);
    for (std::size_t at = 0; same && at < expectedBody.size();) {
      const std::size_t n = std::min(sizeof buffer, expectedBody.size() - at);
      same = ReadBlock(Container.workingFile, buffer, static_cast<std::uint32_t>(n)) &&
             std::memcmp(buffer, expectedBody.data() + at, n) == 0;
      at += n;
    }
    if (!same) *error = "the signed patch gives back a different patch body";
  }
  ClosePatchContainer();
  ProgramPath[0] = '\0';
  return same;
}

}  // namespace

bool CheckSigning(const SigningOptions& signing, std::string* error) {
  if (!Readable("certificate", signing.certificate, error) || !Readable("key", signing.key, error))
    return false;
  if (!signing.passwordFile.empty() && !Readable("password file", signing.passwordFile, error)) return false;
  if (FindOnPath(kSigner).empty()) {
    *error = "osslsigncode, which signs the patch, is not installed (not found on PATH)";
    return false;
  }
  return true;
}

bool WriteSignedPatch(const std::string& stubPath, const std::vector<std::uint8_t>& tail,
                      const std::string& expectedBody, const SigningOptions& signing,
                      const std::string& outPath, std::string* error) {
  const std::string unsignedCopy = outPath + ".partial";
  const std::string signedCopy = outPath + ".signed.partial";
  const RemovedOnInterrupt unsignedGuard(unsignedCopy);
  const RemovedOnInterrupt signedGuard(signedCopy);
  auto fail = [&] {
    std::remove(unsignedCopy.c_str());
    std::remove(signedCopy.c_str());
    return false;
  };
  if (!WriteStubCopy(stubPath, tail, unsignedCopy, error)) return fail();
  std::remove(signedCopy.c_str());
  auto signingFails = [&] {
    *error = "cannot sign " + outPath + ": " + *error;
    return fail();
  };
  if (!RunSigner(signing, unsignedCopy, signedCopy, error)) return signingFails();
  std::remove(unsignedCopy.c_str());
  HoldForTest("sign");
  if (!ReadsBackAsSigned(signedCopy, expectedBody, error)) return signingFails();
  if (std::rename(signedCopy.c_str(), outPath.c_str()) != 0) {
    *error = "cannot rename " + signedCopy + " to " + outPath + ": " + std::strerror(errno);
    return fail();
  }
  return true;
}
