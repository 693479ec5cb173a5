// One run of a program of this build as a child process, for the tests
// that use the programs as their users do.
//
// Standard input is empty; standard output and error go to two files in
// the test's folder (standard output to another path when the test names
// one, /dev/full say; standard error into standard output when the test
// asks), so standard error is no terminal.  A child still
// running when the object goes is killed and reaped.  The child is started
// with fork and execve on POSIX systems (so that it may drop root's rights
// first), CreateProcessW on Windows.
#ifndef FRG_TESTS_CHILD_PROCESS_H_
#define FRG_TESTS_CHILD_PROCESS_H_

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace frg::test {

// What the program printed; lines of a Windows program end with CR LF,
// which are taken as LF.
std::string OutputText(const std::string& path);

// With `ordinary`, a test run as root starts the program as an ordinary
// user ("nobody"), from a copy in the test's folder that such a user may
// run, so that permission bits and process limits count; with
// `single_process` the child may have no second process or thread
// (ulimit -u 1).  Both on POSIX systems only.
struct ChildOptions {
  bool ordinary = false;
  bool single_process = false;
  int open_files =
      0;  // the child's limit on open files (ulimit -n); 0: as it is
  std::string stdin_path;         // "" for the null device (a FIFO waits)
  std::string stdout_path;        // "" for a file in the test's folder
  bool stderr_to_stdout = false;  // both into one file, as "2>&1"
};

// The options of a child that runs as an ordinary user.
inline ChildOptions AsOrdinaryUser(bool single_process = false) {
  ChildOptions options;
  options.ordinary = true;
  options.single_process = single_process;
  return options;
}

class ChildProcess {
 public:
  // `compiled_in` is the program's path as the build compiled it in;
  // `folder` (ending with the separator) gets the output files.
  ChildProcess(const std::string& compiled_in, const std::string& folder,
               const std::vector<std::string>& args,
               const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
#ifndef _WIN32
  void Signal(int signal_number);
#endif
  // True once the child has ended (and then it is reaped).
  bool Ended();
  // The exit status; -1 when the child did not exit normally.
  int Wait();

  std::string Stdout() const { return OutputText(out_path_); }
  std::string Stderr() const { return OutputText(err_path_); }

 private:
  void Reaped(int status);

  std::string out_path_;
  std::string err_path_;
  intptr_t child_ = -1;  // a process handle, or a process id
  int exit_status_ = -1;
};

}  // namespace frg::test

#endif  // FRG_TESTS_CHILD_PROCESS_H_
