// A program of this build run as a child process.
#include "tests/child_process.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace frg::test {

std::string OutputText(const std::string& path) {
  std::string text = ReadText(path);
#ifdef _WIN32
  std::erase(text, '\r');
#endif
  return text;
}

#ifdef _WIN32

namespace {

HANDLE AsHandle(intptr_t child) { return reinterpret_cast<HANDLE>(child); }

// One argument of a command line, as the C library splits it again:
// quoted, with the backslashes before a quote (and before the closing one)
// doubled.
std::wstring Quoted(const std::filesystem::path& arg) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg.native()) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

}  // namespace

ChildProcess::ChildProcess(const std::string& compiled_in,
                           const std::string& folder,
                           const std::vector<std::string>& args,
                           const ChildOptions& options)
    : out_path_(options.stdout_path.empty() ? folder + "child-stdout.txt"
                                            : options.stdout_path),
      err_path_(folder + "child-stderr.txt") {
  std::wstring command = Quoted(FsPath(ProgramPath(compiled_in)));
  for (const std::string& arg : args) command += L" " + Quoted(FsPath(arg));
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto open = [&](const std::wstring& name, DWORD access, DWORD creation) {
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput =
      open(options.stdin_path.empty() ? std::wstring(L"NUL")
                                      : FsPath(options.stdin_path).wstring(),
           GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput =
      open(FsPath(out_path_).wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError =
      options.stderr_to_stdout
          ? INVALID_HANDLE_VALUE
          : open(FsPath(err_path_).wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  if (options.stderr_to_stdout) {
    DuplicateHandle(GetCurrentProcess(), startup.hStdOutput,
                    GetCurrentProcess(), &startup.hStdError, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }
  // Wine now and then fails to start a program at all on a busy machine
  // (the test programs' own starts are retried for it: scripts/wine-run.sh);
  // a child that the system did not start is asked for again, a few times.
  PROCESS_INFORMATION info{};
  for (int attempt = 0; attempt < 3 && child_ == -1; ++attempt) {
    if (attempt > 0) Sleep(100);
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &info)) {
      child_ = reinterpret_cast<intptr_t>(info.hProcess);
      CloseHandle(info.hThread);
    }
  }
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

ChildProcess::~ChildProcess() {
  if (child_ == -1) return;
  TerminateProcess(AsHandle(child_), 255);
  WaitForSingleObject(AsHandle(child_), INFINITE);
  CloseHandle(AsHandle(child_));
}

bool ChildProcess::Ended() {
  if (child_ == -1) return true;
  if (WaitForSingleObject(AsHandle(child_), 0) != WAIT_OBJECT_0) return false;
  Wait();
  return true;
}

int ChildProcess::Wait() {
  if (child_ != -1) {
    WaitForSingleObject(AsHandle(child_), INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(AsHandle(child_), &code)) exit_status_ = int(code);
    CloseHandle(AsHandle(child_));
    child_ = -1;
  }
  return exit_status_;
}

void ChildProcess::Reaped(int) {}

#else  // POSIX

namespace {

// The user that a child runs as when the test must feel permission bits
// and runs as root: "nobody".
constexpr uid_t kOrdinaryUser = 65534;

// The environment for the child.  A child that may have no second thread
// cannot run LeakSanitizer's check at its exit (it needs a thread of its
// own) in a sanitizer build; the program's own behaviour is what the test
// is about.
std::vector<std::string> ChildEnvironment(bool single_process) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  if (single_process) {
    env.push_back(std::string("ASAN_OPTIONS=") +
                  (asan != nullptr ? std::string(asan) + ":" : "") +
                  "detect_leaks=0");
  } else if (asan != nullptr) {
    env.push_back(std::string("ASAN_OPTIONS=") + asan);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& compiled_in,
                           const std::string& folder,
                           const std::vector<std::string>& args,
                           const ChildOptions& options)
    : out_path_(options.stdout_path.empty() ? folder + "child-stdout.txt"
                                            : options.stdout_path),
      err_path_(folder + "child-stderr.txt") {
  const bool drop = options.ordinary && geteuid() == 0;
  std::string program = compiled_in;
  if (drop) {
    program = folder + std::filesystem::path(compiled_in).filename().string();
    std::filesystem::copy_file(compiled_in, program,
                               std::filesystem::copy_options::skip_existing);
    chmod(folder.c_str(), 0755);
    chmod(program.c_str(), 0755);
  }
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argv_text);
  std::vector<std::string> env_text = ChildEnvironment(options.single_process);
  std::vector<char*> env = Pointers(env_text);
  // Opened to be closed at the program's start, so that it holds only its
  // three standard streams (a test of a low limit on open files counts).
  const int out =
      open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int err =
      open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const char* in_path =
      options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: only calls that are safe between fork and exec.
    const int in = open(in_path, O_RDONLY | O_CLOEXEC);
    dup2(in, 0);
    dup2(out, 1);
    dup2(options.stderr_to_stdout ? out : err, 2);
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kOrdinaryUser) != 0 ||
                 setuid(kOrdinaryUser) != 0))
      _exit(127);
    const struct rlimit one = {1, 1};
    if (options.single_process && setrlimit(RLIMIT_NPROC, &one) != 0)
      _exit(127);
    const struct rlimit files = {rlim_t(options.open_files),
                                 rlim_t(options.open_files)};
    if (options.open_files > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0)
      _exit(127);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  child_ = pid;
  close(out);
  close(err);
}

ChildProcess::~ChildProcess() {
  if (child_ <= 0) return;
  kill(pid_t(child_), SIGKILL);
  waitpid(pid_t(child_), nullptr, 0);
}

void ChildProcess::Signal(int signal_number) {
  if (child_ > 0) kill(pid_t(child_), signal_number);
}

bool ChildProcess::Ended() {
  if (child_ <= 0) return true;
  int status = 0;
  if (waitpid(pid_t(child_), &status, WNOHANG) != pid_t(child_)) return false;
  Reaped(status);
  return true;
}

int ChildProcess::Wait() {
  int status = 0;
  if (child_ > 0 && waitpid(pid_t(child_), &status, 0) == pid_t(child_))
    Reaped(status);
  return exit_status_;
}

void ChildProcess::Reaped(int status) {
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child_ = -1;
}

#endif

bool ChildProcess::started() const { return child_ != -1 && child_ != 0; }

}  // namespace frg::test
