// The two jobs that write a destination, the repair and the carve, run by
// frg-recover on the power-cut file system (tests/power_cut.h) and cut
// after each of their first counted requests and at seeded points across
// the rest, each into an empty destination and into one that holds an
// earlier complete run.  Every state a reboot could find after a cut is
// held to what the job promises against an uncut reference run of the
// same job into a plain folder:
//   final names     each holds nothing, the earlier run's file or the whole
//                   new one (never a torn or empty copy);
//   file lines      every whole line of the log and every whole object of
//                   the report that says a file was written names a file
//                   that is whole; a whole "completed" line of this run
//                   says every file is;
//   log shape       the log's lines are whole but for what was written
//                   after its last flush (see CheckLogShape);
//   inputs          the source tree and the image are never changed;
//   a re-run        of the same job into a copy of the state ends as the
//                   reference run does, leaves no temporary file and
//                   writes the reference run's files.
// And a run that was not cut (its states written at the unmount) loses
// nothing: every state holds exactly what the reference run wrote.
//
// A failure names the job, the cut (the request after which the power went
// and the seed of the picks, enough to make the state again by hand, see
// docs/development.md) and the state, then the file and what it holds.
// The first few failing states are shown in full, the others counted.
//
// Linux as root with /dev/fuse only; the test's thread only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recovery/base/fragment_format.h"
#include "tests/child_process.h"
#include "tests/power_cut.h"
#include "tests/test_support.h"
#include "tools/forge.h"

namespace frg::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The cuts: after each of the first requests, then at seeded points across
// the rest; each cut with state 0 and a few random picks.
constexpr uint64_t kEveryCutUpTo = 25;
constexpr int kSeededCuts = 15;
constexpr uint64_t kCutPointSeed = 20240611;
constexpr int kRandomStates = 3;
// Failing states shown in full; the rest are counted.
constexpr int kStatesShown = 3;
constexpr size_t kProblemsShown = 12;

constexpr char kReportName[] = "report.jsonl";
constexpr char kPartialPrefix[] = ".frg-partial-";

// Where the suite's folders go: a memory file system when there is one,
// since every run of a program that flushes its files costs a flush of the
// disk for each of them there, and the suite makes hundreds of runs.
std::string Scratch() {
  const char* const memory = "/dev/shm";
  return ::access(memory, W_OK) == 0 && fs::is_directory(memory)
             ? memory
             : fs::temp_directory_path().string();
}

// ---------------------------------------------------------------------------
// Trees, logs and reports read back

// A folder's files: the path below it ("/" between folders) and the bytes.
using Tree = std::map<std::string, std::string>;

// A file's bytes in one read ("" when it cannot be read).
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(in ? size_t(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  return bytes;
}

Tree ReadTree(const std::string& root) {
  Tree tree;
  for (const std::string& path : ListFilesRecursive(root))
    tree[path] = ReadWhole(root + path);
  return tree;
}

// A tree's names and bytes hashed together: states that hold the same
// tree need one re-run between them.
uint64_t Fingerprint(const Tree& tree) {
  uint64_t hash = forge::kFnvOffset;
  for (const auto& [path, bytes] : tree) {
    const uint64_t size = bytes.size();
    hash = forge::Fnv1a64(reinterpret_cast<const uint8_t*>(path.c_str()),
                          path.size() + 1, hash);
    hash = forge::Fnv1a64(reinterpret_cast<const uint8_t*>(&size), sizeof size,
                          hash);
    hash = forge::Fnv1a64(reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size(), hash);
  }
  return hash;
}

bool IsPartial(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.compare(slash == std::string::npos ? 0 : slash + 1,
                      sizeof kPartialPrefix - 1, kPartialPrefix) == 0;
}

bool HasNul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

// A line as a failure message shows it: a run of zero bytes as "<n zero
// bytes>", other control bytes as \xHH, cut short.
std::string Shown(const std::string& line) {
  std::string shown;
  size_t at = 0;
  while (at < line.size() && shown.size() < 160) {
    const unsigned char byte = line[at];
    if (byte == 0) {
      const size_t end =
          std::min(line.find_first_not_of('\0', at), line.size());
      shown += "<" + std::to_string(end - at) + " zero bytes>";
      at = end;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    shown += byte < 0x20 || byte == 0x7F ? hex : std::string(1, char(byte));
    ++at;
  }
  return "\"" + shown + (at < line.size() ? "...\"" : "\"");
}

// A program's output on one line, its lines joined with " / ".
std::string OneLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (size_t at; (at = text.find('\n')) != std::string::npos;)
    text.replace(at, 1, " / ");
  return text;
}

// A log's lines ended by CR LF, and what follows the last of them.
struct LogLines {
  std::vector<std::string> ended;
  std::string tail;
};

LogLines SplitLog(const std::string& text) {
  LogLines lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.ended.push_back(text.substr(start, end - start));
  lines.tail = text.substr(start);
  return lines;
}

// A log line without what differs from run to run: the time a run started
// and the destination's path.
std::string NormalLine(const std::string& line) {
  if (FitsShape(line.substr(0, 14), "##.## ##:##:##"))
    return "DD.MM hh:mm:ss" + line.substr(14);
  if (line.starts_with("Destination path: ")) return "Destination path: DEST";
  return line;
}

std::string NormalLog(const std::string& text) {
  const LogLines lines = SplitLog(text);
  std::string normal;
  for (const std::string& line : lines.ended) normal += NormalLine(line) + "\n";
  return normal + lines.tail;
}

// A report object without what differs from run to run (the summary's
// time, length and destination).
Json NormalObject(Json object) {
  if (object.value("type", "") == "summary") {
    object.erase("started");
    object.erase("seconds");
    object.erase("destination");
  }
  return object;
}

// The report's whole objects, each on a line ended with LF that parses;
// torn or zero-filled lines are left out, each counted in `*broken`.
std::vector<Json> WholeObjects(const std::string& text, size_t* broken) {
  std::vector<Json> objects;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    Json object = Json::parse(text.substr(start, end - start), nullptr,
                              /*allow_exceptions=*/false);
    if (object.is_object())
      objects.push_back(NormalObject(std::move(object)));
    else if (broken != nullptr)
      ++*broken;
  }
  if (broken != nullptr && start < text.size()) ++*broken;
  return objects;
}

// ---------------------------------------------------------------------------
// The jobs

// One of the two jobs as the suite runs it: its command line (with the
// report in the destination, beside the log), its log, and how a log line
// or a report object names the destination file it says was written.
class Job {
 public:
  virtual ~Job() = default;
  virtual std::vector<std::string> Args(const std::string& dest) const = 0;
  // The runner's arguments for the job on `threads` threads (0: as it
  // chooses).
  std::vector<std::string> ArgsOn(const std::string& dest) const {
    std::vector<std::string> args = Args(dest);
    if (threads != 0)
      args.insert(args.begin(), {"--threads", std::to_string(threads)});
    return args;
  }
  virtual std::string LogName() const = 0;
  virtual std::string CompletedLine() const = 0;
  // The file that the log's ended line `at` says was written; nothing for
  // a line that says no such thing, or whose file cannot be told.
  virtual std::optional<std::string> FileOfLine(
      const std::vector<std::string>& lines, size_t at) const = 0;
  // The file that a report object says was written, or nothing.
  virtual std::optional<std::string> FileOfObject(const Json& object) const = 0;
  // Whether the file that the object names begins with a header made
  // afresh, which holds the time it was made.
  virtual bool FreshHeader(const Json& object) const = 0;

  int threads = 0;
};

// frg-recover SOURCE DEST: a copy of each damaged file it could repair, at
// the file's path below DEST; its RECOVERED line comes under the lines
// "Path: <folder>" and "File: <name>".
class RepairJob final : public Job {
 public:
  explicit RepairJob(std::string source) : source_(std::move(source)) {}
  std::vector<std::string> Args(const std::string& dest) const override {
    return {"--report", dest + kReportName, source_, dest};
  }
  std::string LogName() const override { return "RecoveryLog.txt"; }
  std::string CompletedLine() const override { return "Recovery completed"; }

  std::optional<std::string> FileOfLine(const std::vector<std::string>& lines,
                                        size_t at) const override {
    if (!lines[at].starts_with("        RECOVERED ") || at == 0 ||
        !lines[at - 1].starts_with(kFileLine))
      return std::nullopt;
    const std::string name = lines[at - 1].substr(sizeof kFileLine - 1);
    for (size_t i = at - 1; i-- > 0;) {
      if (lines[i].starts_with(kPathLine + source_))
        return lines[i].substr(sizeof kPathLine - 1 + source_.size()) + name;
      // Other files of the same folder, with their lines, may come between.
      if (HasNul(lines[i]) || !lines[i].starts_with("      "))
        return std::nullopt;
    }
    return std::nullopt;
  }
  std::optional<std::string> FileOfObject(const Json& object) const override {
    if (object.value("type", "") != "file" ||
        object.value("state", "") != "repaired")
      return std::nullopt;
    return object["path"].get<std::string>();
  }
  bool FreshHeader(const Json& object) const override {
    return object.value("fresh_header", false);
  }

 private:
  static constexpr char kPathLine[] = "    Path: ";
  static constexpr char kFileLine[] = "      File: ";
  std::string source_;
};

// frg-recover --carve IMAGE DEST: carved/<offset>.FRG, the image's bytes,
// and orphans/<offset>.FRG, a fresh header and the image's bytes; each
// with a line "Carved <path>: ..." or "Orphan <path>: ...".
class CarveJob final : public Job {
 public:
  explicit CarveJob(std::string image) : image_(std::move(image)) {}
  std::vector<std::string> Args(const std::string& dest) const override {
    return {"--carve", "--report", dest + kReportName, image_, dest};
  }
  std::string LogName() const override { return "CarveLog.txt"; }
  std::string CompletedLine() const override { return "Carve completed"; }

  std::optional<std::string> FileOfLine(const std::vector<std::string>& lines,
                                        size_t at) const override {
    const std::string& line = lines[at];
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || (line.compare(start, 7, "Carved ") != 0 &&
                                       line.compare(start, 7, "Orphan ") != 0))
      return std::nullopt;
    const size_t colon = line.find(": ", start);
    if (colon == std::string::npos) return std::nullopt;
    return line.substr(start + 7, colon - start - 7);
  }
  std::optional<std::string> FileOfObject(const Json& object) const override {
    if (object.value("state", "") != "written") return std::nullopt;
    return object["path"].get<std::string>();
  }
  bool FreshHeader(const Json& object) const override {
    return object.value("type", "") == "orphan";
  }

 private:
  std::string image_;
};

// ---------------------------------------------------------------------------
// What a job must leave: its uncut run into a plain folder

// A job's run into a plain folder `dest`, to its end; its exit status.
int RunPlain(const Job& job, const std::string& dest) {
  fs::create_directories(dest);
  ChildProcess child(FRG_RECOVER_PATH, dest + "../", job.ArgsOn(dest));
  EXPECT_TRUE(child.started());
  return child.Wait();
}

// What the reference run leaves, and what each state is held to: the
// destination before the job (empty, or an earlier complete run of the
// same job) and after it, with the files in the form they are compared in.
class Expected {
 public:
  Expected(const Job& job, const Tree& before, const Tree& after,
           int exit_status)
      : job_(job), before_(before), after_(after), exit_status_(exit_status) {
    for (const Tree* tree : {&before_, &after_}) LearnReport(*tree);
    for (const auto& [path, bytes] : before_)
      if (IsFinal(path)) earlier_files_[path] = Comparable(path, bytes);
    for (const auto& [path, bytes] : after_)
      if (IsFinal(path)) new_files_[path] = Comparable(path, bytes);
    for (const std::string& line : SplitLog(after_log()).ended)
      known_lines_.insert(NormalLine(line));
  }

  const Job& job() const { return job_; }
  int exit_status() const { return exit_status_; }
  const Tree& before() const { return before_; }
  const Tree& after() const { return after_; }
  const std::map<std::string, std::string>& new_files() const {
    return new_files_;
  }
  std::string earlier_log() const { return Find(before_, job_.LogName()); }
  std::string after_log() const { return Find(after_, job_.LogName()); }

  // A file the job writes, not its log, its report or a temporary file.
  bool IsFinal(const std::string& path) const {
    return path != job_.LogName() && path != kReportName && !IsPartial(path);
  }
  // The bytes compared: a fresh header, which holds the time it was made,
  // left out.
  std::string Comparable(const std::string& path,
                         const std::string& bytes) const {
    return fresh_.count(path) != 0
               ? bytes.substr(std::min(bytes.size(), kFragmentHeaderSize))
               : bytes;
  }
  bool IsKnownLine(const std::string& line) const {
    return !HasNul(line) && known_lines_.count(NormalLine(line)) != 0;
  }
  bool IsKnownObject(const Json& object) const {
    return known_objects_.count(object.dump()) != 0;
  }

  // What `state` holds at a final name: nothing, the earlier run's file,
  // the whole new file, or something else.
  enum class Holds { kNothing, kEarlier, kNew, kBroken };
  Holds HoldsAt(const Tree& state, const std::string& path) const {
    const auto found = state.find(path);
    if (found == state.end()) return Holds::kNothing;
    const std::string bytes = Comparable(path, found->second);
    if (Equals(new_files_, path, bytes)) return Holds::kNew;
    if (Equals(earlier_files_, path, bytes)) return Holds::kEarlier;
    return Holds::kBroken;
  }
  // What `state` holds at `path`, and how long the whole file is, for a
  // failure message: "holds 4096 bytes (53 of them zero); the whole file
  // has 7105".
  std::string Describe(const Tree& state, const std::string& path) const {
    const auto found = state.find(path);
    const auto whole = after_.find(path);
    std::string text = found == state.end()
                           ? "is missing"
                           : "holds " + std::to_string(found->second.size()) +
                                 " bytes" + ZerosOf(found->second);
    if (whole != after_.end())
      text += "; the whole file has " + std::to_string(whole->second.size());
    return text;
  }

 private:
  static std::string Find(const Tree& tree, const std::string& path) {
    const auto found = tree.find(path);
    return found == tree.end() ? "" : found->second;
  }
  static bool Equals(const std::map<std::string, std::string>& files,
                     const std::string& path, const std::string& bytes) {
    const auto found = files.find(path);
    return found != files.end() && found->second == bytes;
  }
  static std::string ZerosOf(const std::string& bytes) {
    if (bytes.empty()) return "";
    const size_t zeros = std::count(bytes.begin(), bytes.end(), '\0');
    return zeros == 0 ? "" : " (" + std::to_string(zeros) + " of them zero)";
  }
  void LearnReport(const Tree& tree) {
    for (const Json& object : WholeObjects(Find(tree, kReportName), nullptr)) {
      known_objects_.insert(object.dump());
      const std::optional<std::string> file = job_.FileOfObject(object);
      if (file && job_.FreshHeader(object)) fresh_.insert(*file);
    }
  }

  const Job& job_;
  Tree before_, after_;
  int exit_status_;
  std::set<std::string> fresh_;
  std::map<std::string, std::string> earlier_files_, new_files_;
  std::set<std::string> known_lines_, known_objects_;
};

// ---------------------------------------------------------------------------
// The checks of one state

// Something a state holds that the job does not promise, tagged with the
// check that found it.
struct Problem {
  std::string check;
  std::string text;
};
using Problems = std::vector<Problem>;

// Each final name holds nothing, the earlier run's file or the whole new
// one, and no name is one that the job does not write.
void CheckFinalNames(const Expected& expected, const Tree& state,
                     Problems* problems) {
  for (const auto& [path, bytes] : state) {
    if (!expected.IsFinal(path) ||
        expected.HoldsAt(state, path) != Expected::Holds::kBroken)
      continue;
    const bool written = expected.new_files().count(path) != 0 ||
                         expected.before().count(path) != 0;
    problems->push_back(
        {"final names",
         path +
             (written ? " is neither the earlier run's file nor the "
                        "whole new one: "
                      : ": a name that the job does not write; it ") +
             expected.Describe(state, path)});
  }
}

bool IsWhole(const Expected& expected, const Tree& state,
             const std::string& path) {
  const Expected::Holds holds = expected.HoldsAt(state, path);
  return holds == Expected::Holds::kNew || holds == Expected::Holds::kEarlier;
}

// Every whole log line that says a file was written names a whole file;
// after a whole "completed" line of this run, every file is whole.
void CheckLogFileLines(const Expected& expected, const Tree& state,
                       const std::string& log, Problems* problems) {
  const Job& job = expected.job();
  const std::vector<std::string> lines = SplitLog(log).ended;
  size_t completed = 0;
  for (size_t at = 0; at < lines.size(); ++at) {
    if (!expected.IsKnownLine(lines[at])) continue;
    completed += lines[at] == job.CompletedLine();
    const std::optional<std::string> file = job.FileOfLine(lines, at);
    if (file && !IsWhole(expected, state, *file))
      problems->push_back({"log lines", "log line " + std::to_string(at + 1) +
                                            " " + Shown(lines[at]) + " names " +
                                            *file + ", which " +
                                            expected.Describe(state, *file)});
  }
  const std::vector<std::string> before =
      SplitLog(expected.earlier_log()).ended;
  if (completed <=
      size_t(std::count(before.begin(), before.end(), job.CompletedLine())))
    return;
  for (const auto& [path, bytes] : expected.new_files())
    if (!IsWhole(expected, state, path))
      problems->push_back(
          {"log lines", "the log says \"" + job.CompletedLine() + "\", but " +
                            path + " " + expected.Describe(state, path)});
}

// Every whole report object is one that the reference run writes, and one
// that says a file was written names a whole file.
void CheckReportObjects(const Expected& expected, const Tree& state,
                        Problems* problems) {
  const auto report = state.find(kReportName);
  if (report == state.end()) return;
  for (const Json& object : WholeObjects(report->second, nullptr)) {
    if (!expected.IsKnownObject(object)) {
      problems->push_back(
          {"report objects", "an object the reference run does not write: " +
                                 Shown(object.dump())});
      continue;
    }
    const std::optional<std::string> file = expected.job().FileOfObject(object);
    if (file && !IsWhole(expected, state, *file))
      problems->push_back(
          {"report objects", "the report says " + *file +
                                 " was written, but it " +
                                 expected.Describe(state, *file)});
  }
}

// The log keeps the earlier runs' lines as they were, and its new lines are
// whole, but for the bytes written after its last flush: those may reach
// the disk in any mix, so behind the last flush a line may be zero-filled
// (a piece of it did not reach the disk, while a later one did) and the
// last one torn.  Where the last flush was cannot be seen from the state,
// so a zero-filled line is allowed anywhere among the new ones; a line
// that is neither whole nor zero-filled is not.
void CheckLogShape(const Expected& expected, const std::string& log,
                   Problems* problems) {
  const std::string earlier = expected.earlier_log();
  if (!log.starts_with(earlier)) {
    problems->push_back({"log shape", "the earlier runs' lines are not kept"});
    return;
  }
  const std::vector<std::string> lines =
      SplitLog(log.substr(earlier.size())).ended;
  for (size_t at = 0; at < lines.size(); ++at)
    if (!expected.IsKnownLine(lines[at]) && !HasNul(lines[at]))
      problems->push_back(
          {"log shape",
           "new log line " + std::to_string(at + 1) +
               " is neither whole nor zero-filled: " + Shown(lines[at])});
}

void CheckState(const Expected& expected, const Tree& state,
                Problems* problems) {
  const auto log = state.find(expected.job().LogName());
  const std::string log_text = log == state.end() ? "" : log->second;
  CheckFinalNames(expected, state, problems);
  CheckLogFileLines(expected, state, log_text, problems);
  CheckReportObjects(expected, state, problems);
  CheckLogShape(expected, log_text, problems);
}

// The first line where `text` and `reference` differ, as a problem.
void CheckSameLines(const std::string& what, const std::string& text,
                    const std::string& reference, Problems* problems) {
  std::istringstream got(text), wanted(reference);
  std::string got_line, wanted_line;
  for (int number = 1;; ++number) {
    const bool more_got = bool(std::getline(got, got_line));
    const bool more_wanted = bool(std::getline(wanted, wanted_line));
    if (!more_got && !more_wanted) return;
    if (more_got && more_wanted && got_line == wanted_line) continue;
    problems->push_back(
        {"uncut", what + " differs from the reference run's at line " +
                      std::to_string(number) + ": " +
                      (more_got ? Shown(got_line) : "nothing") +
                      " where the reference run has " +
                      (more_wanted ? Shown(wanted_line) : "nothing")});
    return;
  }
}

// A report as its normal objects, one a line; a line that is not a whole
// object as itself.
std::string NormalReport(const std::string& text) {
  std::istringstream lines(text);
  std::string normal;
  for (std::string line; std::getline(lines, line);) {
    const Json object = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    normal += (object.is_object() ? NormalObject(object).dump() : line) + "\n";
  }
  return normal;
}

// A state that holds exactly what the reference run left: the same names,
// the same files, the same log and report but for the time and the
// destination's path.
void CheckSameAsReference(const Expected& expected, const Tree& state,
                          Problems* problems) {
  for (const auto& [path, bytes] : expected.after())
    if (state.count(path) == 0)
      problems->push_back({"uncut", path + " is missing"});
  for (const auto& [path, bytes] : state) {
    if (expected.after().count(path) == 0)
      problems->push_back({"uncut", path + ": a name the reference run "
                                           "does not leave"});
    else if (expected.IsFinal(path) &&
             expected.HoldsAt(state, path) != Expected::Holds::kNew)
      problems->push_back(
          {"uncut", path + " " + expected.Describe(state, path)});
  }
  const auto log = state.find(expected.job().LogName());
  if (log != state.end())
    CheckSameLines("the log", NormalLog(log->second),
                   NormalLog(expected.after_log()), problems);
  const auto report = state.find(kReportName);
  if (report != state.end())
    CheckSameLines("the report", NormalReport(report->second),
                   NormalReport(expected.after().at(kReportName)), problems);
}

// A later uncut run of the job into a copy of the state: it ends as the
// reference run does, leaves no temporary file, and its files are the
// reference run's.
void CheckRerun(const Expected& expected, const std::string& state_dest,
                Problems* problems) {
  TempDir copy(Scratch());
  const std::string dest = copy.path() + "dest/";
  fs::copy(state_dest, dest, fs::copy_options::recursive);
  const int status = RunPlain(expected.job(), dest);
  if (status != expected.exit_status())
    problems->push_back(
        {"re-run", "a re-run exits " + std::to_string(status) + ", not " +
                       std::to_string(expected.exit_status()) + ": " +
                       OneLine(OutputText(copy.path() + "child-stderr.txt"))});
  const Tree after = ReadTree(dest);
  for (const auto& [path, bytes] : after) {
    if (IsPartial(path))
      problems->push_back({"re-run", "a re-run leaves " + path});
    else if (expected.IsFinal(path) &&
             expected.HoldsAt(after, path) != Expected::Holds::kNew)
      problems->push_back({"re-run", "after a re-run " + path + " " +
                                         expected.Describe(after, path)});
  }
  for (const auto& [path, bytes] : expected.new_files())
    if (after.count(path) == 0)
      problems->push_back({"re-run", "after a re-run " + path + " is missing"});
}

// ---------------------------------------------------------------------------
// The runs on the mount

// The job's inputs, made once for the suite outside every mount: a forged
// tree (16 files of 34 to 92 KiB in folders up to two deep, 11 of them
// fragment files, 8 of those damaged with frames to keep) and a forged
// image of 4 MiB (11 files to carve: 7 carved, one inside another's frame,
// a file cut in two, 4 orphan runs).
struct Inputs {
  TempDir dir{Scratch()};
  std::string source = dir.path() + "source/";
  std::string image = dir.path() + "disk.img";
  Tree source_tree;
  std::string image_bytes;

  Inputs() {
    forge::TreeRecipe tree;
    tree.seed = 3;
    tree.files = 16;
    tree.folders = 4;
    tree.size = 1 << 20;
    forge::ImageRecipe disk;
    disk.seed = 5;
    disk.size = 4 << 20;
    disk.files = 8;
    forge::ImageManifest manifest;
    std::string error;
    EXPECT_TRUE(forge::ForgeTree(tree, source, nullptr, nullptr, &error))
        << error;
    EXPECT_TRUE(forge::ForgeImage(disk, image, &manifest, &error)) << error;
    source_tree = ReadTree(source);
    image_bytes = ReadWhole(image);
  }
};

// The source tree and the image as they were made.
void CheckInputs(const Inputs& inputs, Problems* problems) {
  if (ReadTree(inputs.source) != inputs.source_tree)
    problems->push_back({"inputs", "the source tree was changed"});
  if (ReadWhole(inputs.image) != inputs.image_bytes)
    problems->push_back({"inputs", "the image was changed"});
}

// One run of a job on the mount over a backing folder that holds the
// destination as it was before the job.
struct MountRun {
  TempDir work{Scratch()};
  std::optional<PowerCutOutcome> outcome;
  int exit_status = -1;
};

std::unique_ptr<MountRun> RunOnMount(const Expected& expected,
                                     const PowerCutOptions& options) {
  auto run = std::make_unique<MountRun>();
  const std::string backing = run->work.path() + "backing/";
  fs::create_directories(backing + "dest");
  for (const auto& [path, bytes] : expected.before())
    WriteText(run->work.Make("backing/dest/" + path), bytes);
  PowerCutMount mount(backing, run->work.path(), options);
  if (!mount.ok()) {
    ADD_FAILURE() << mount.why_not();
    return run;
  }
  run->exit_status = mount.Run(
      FRG_RECOVER_PATH, expected.job().ArgsOn(mount.mount_point() + "dest/"));
  run->outcome = mount.Unmount();
  return run;
}

// The requests to cut after: each of the first, then seeded points across
// the rest (up to the last request).
std::vector<uint64_t> CutPoints(uint64_t operations) {
  std::set<uint64_t> cuts;
  for (uint64_t cut = 1; cut <= std::min(kEveryCutUpTo, operations); ++cut)
    cuts.insert(cut);
  if (operations > kEveryCutUpTo) {
    std::mt19937_64 random(kCutPointSeed);
    std::uniform_int_distribution<uint64_t> pick(kEveryCutUpTo + 1, operations);
    const size_t wanted =
        cuts.size() +
        std::min<uint64_t>(kSeededCuts, operations - kEveryCutUpTo);
    while (cuts.size() < wanted) cuts.insert(pick(random));
  }
  return {cuts.begin(), cuts.end()};
}

// The last request served before the cut, from the file system's log.
std::string LastRequest(const PowerCutOutcome& outcome) {
  std::istringstream lines(outcome.log);
  std::string last;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
      last = line;
  return last;
}

// ---------------------------------------------------------------------------
// The suite

// What a job's runs came to, for the table the suite prints.
struct Tally {
  std::string job;
  uint64_t operations = 0;
  int cuts = 0;
  int states = 0;
  int reruns = 0;  // states that differ from every state before them
  int failing_states = 0;
  std::map<std::string, int> problems;  // by check
};

struct JobCase {
  const char* name;
  bool carve;
  bool over_earlier_run;
  int threads = 0;  // --threads (0: the runner's choice)
};

void PrintTo(const JobCase& job_case, std::ostream* out) {
  *out << job_case.name;
}

class PowerCutJobsTest : public ::testing::TestWithParam<JobCase> {
 protected:
  static void SetUpTestSuite() {
    if (PowerCutUnavailable().empty()) inputs_ = new Inputs;
  }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
    PrintTable();
  }

  // The reference run into plain folders: once into an empty one, and for
  // a job over an earlier run once more into a copy of what the first
  // left.
  Expected Reference(const Job& job) {
    const std::string first = dir_.path() + "reference/dest/";
    int status = RunPlain(job, first);
    Tree before;
    if (GetParam().over_earlier_run) {
      before = ReadTree(first);
      const std::string second = dir_.path() + "reference-again/dest/";
      fs::create_directories(second);
      fs::copy(first, second, fs::copy_options::recursive);
      status = RunPlain(job, second);
      return Expected(job, before, ReadTree(second), status);
    }
    return Expected(job, before, ReadTree(first), status);
  }

  // A failing state's problems: in full for the first few of the uncut
  // run and of the cuts, counted for the others.
  void Report(const std::string& where, const Problems& problems, bool cut) {
    if (problems.empty()) return;
    for (const Problem& problem : problems) ++tally_.problems[problem.check];
    ++tally_.failing_states;
    if (++shown_[cut] > kStatesShown) return;
    std::string text;
    for (size_t i = 0; i < std::min(problems.size(), kProblemsShown); ++i)
      text += "\n  [" + problems[i].check + "] " + problems[i].text;
    if (problems.size() > kProblemsShown)
      text += "\n  ... and " +
              std::to_string(problems.size() - kProblemsShown) + " more";
    ADD_FAILURE() << where << ":" << text;
  }

  // The source tree and the image, after the runs `where` says.
  void CheckInputsAfter(const std::string& where) {
    Problems problems;
    CheckInputs(*inputs_, &problems);
    for (const Problem& problem : problems)
      ADD_FAILURE() << where << ": " << problem.text;
  }

  // The uncut run: every state as the reference run left it.  The number
  // of requests it made.
  uint64_t RunUncut(const Expected& expected) {
    PowerCutOptions options;
    options.random_states = kRandomStates;
    const std::unique_ptr<MountRun> run = RunOnMount(expected, options);
    if (!run->outcome) return 0;
    EXPECT_EQ(run->exit_status, expected.exit_status());
    EXPECT_FALSE(run->outcome->cut);
    CheckInputsAfter(std::string(GetParam().name) + ", no cut");
    for (size_t state = 0; state < run->outcome->states.size(); ++state) {
      Problems problems;
      CheckSameAsReference(
          expected, ReadTree(run->outcome->states[state] + "dest/"), &problems);
      ++tally_.states;
      Report(std::string(GetParam().name) + ", no cut, state " +
                 std::to_string(state) + " (" + run->outcome->states[state] +
                 "dest/)",
             problems, false);
    }
    return run->outcome->operations;
  }

  void RunCut(const Expected& expected, uint64_t cut) {
    PowerCutOptions options;
    options.cut_after = cut;
    options.seed = cut;
    options.random_states = kRandomStates;
    const std::unique_ptr<MountRun> run = RunOnMount(expected, options);
    if (!run->outcome) return;
    tally_.cuts += run->outcome->cut;
    const std::string where =
        std::string(GetParam().name) + ", cut after request " +
        std::to_string(cut) + " (--cut-after=" + std::to_string(cut) +
        " --seed=" + std::to_string(cut) +
        " --states=" + std::to_string(kRandomStates) + "; the last request \"" +
        LastRequest(*run->outcome) + "\")";
    for (size_t state = 0; state < run->outcome->states.size(); ++state)
      CheckCutState(expected, where, state,
                    run->outcome->states[state] + "dest/");
    CheckInputsAfter(where);
  }

  // One state of a cut, its destination at `dest`.
  void CheckCutState(const Expected& expected, std::string where, size_t state,
                     const std::string& dest) {
    const Tree tree = ReadTree(dest);
    Problems problems;
    CheckState(expected, tree, &problems);
    const Problems& rerun = Rerun(expected, dest, tree);
    problems.insert(problems.end(), rerun.begin(), rerun.end());
    ++tally_.states;
    where += ", state " + std::to_string(state) + " (" + dest + ")";
    Report(where, problems, true);
  }

  // What the re-run into a copy of the state found; the same tree seen in
  // an earlier state is not run again.
  const Problems& Rerun(const Expected& expected, const std::string& dest,
                        const Tree& tree) {
    const auto [found, fresh] = reruns_.try_emplace(Fingerprint(tree));
    if (fresh) {
      CheckRerun(expected, dest, &found->second);
      ++tally_.reruns;
    }
    return found->second;
  }

  void Finish() {
    if (tally_.failing_states > 0) {
      std::string counts;
      for (const auto& [check, count] : tally_.problems)
        counts += "\n  " + check + ": " + std::to_string(count);
      ADD_FAILURE() << tally_.failing_states << " of " << tally_.states
                    << " states failed (the first " << kStatesShown
                    << " of the uncut run and of the cuts shown); problems "
                       "by check:"
                    << counts;
    }
    RecordProperty("operations", std::to_string(tally_.operations));
    RecordProperty("cuts", tally_.cuts);
    RecordProperty("states", tally_.states);
    RecordProperty("reruns", tally_.reruns);
    Table().push_back(tally_);
  }

  static std::vector<Tally>& Table() {
    static std::vector<Tally> table;
    return table;
  }
  static void PrintTable() {
    if (Table().empty()) return;
    std::printf("%-24s %10s %5s %7s %8s %8s\n", "job", "operations", "cuts",
                "states", "re-runs", "failing");
    for (const Tally& row : Table())
      std::printf("%-24s %10llu %5d %7d %8d %8d\n", row.job.c_str(),
                  static_cast<unsigned long long>(row.operations), row.cuts,
                  row.states, row.reruns, row.failing_states);
    Table().clear();
  }

  static Inputs* inputs_;
  TempDir dir_{Scratch()};
  Tally tally_;
  int shown_[2] = {0, 0};  // failing states shown: of the uncut run, cut
  std::map<uint64_t, Problems> reruns_;  // by the state's fingerprint
};

Inputs* PowerCutJobsTest::inputs_ = nullptr;

TEST_P(PowerCutJobsTest, EveryStateHoldsWhatTheJobPromises) {
  FRG_REQUIRE_POWER_CUT();
  ASSERT_NE(inputs_, nullptr);
  const std::unique_ptr<Job> job =
      GetParam().carve ? std::unique_ptr<Job>(new CarveJob(inputs_->image))
                       : std::unique_ptr<Job>(new RepairJob(inputs_->source));
  job->threads = GetParam().threads;
  const Expected expected = Reference(*job);
  ASSERT_EQ(expected.exit_status(), 0);
  ASSERT_FALSE(expected.new_files().empty());
  tally_.job = GetParam().name;
  tally_.operations = RunUncut(expected);
  ASSERT_GT(tally_.operations, 0u);
  for (const uint64_t cut : CutPoints(tally_.operations)) RunCut(expected, cut);
  Finish();
}

// clang-format off
const JobCase kJobCases[] = {
    {"RepairIntoEmptyFolder",   false, false},
    {"RepairOverEarlierRun",    false, true},
    {"CarveIntoEmptyFolder",    true,  false},
    {"CarveOverEarlierRun",     true,  true},
    // The second thread of each: the repair's copy thread, the carve in
    // two halves.
    {"RepairOnTwoThreads",      false, false, 2},
    {"CarveOnTwoThreads",       true,  false, 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Jobs, PowerCutJobsTest, ::testing::ValuesIn(kJobCases),
                         [](const ::testing::TestParamInfo<JobCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace frg::test
