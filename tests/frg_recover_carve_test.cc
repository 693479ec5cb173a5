// frg-recover --carve as its users run it, as a child process: a carve of
// a forged image with its log, its report and a re-run; every refusal
// (nothing written); a destination that another run holds; where the
// report may not go; and, as root where loop devices can be attached, a
// block device as the image: carved, refused when the destination lies on
// it (also through a loop device whose backing file lies there), and
// stopped by Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "recovery/base/file_io.h"
#include "recovery/carve/carve_job.h"
#include "recovery/carve/image_carver.h"
#include "recovery/carve/image_fingerprint.h"
#include "tests/child_process.h"
#include "tests/fragment_builder.h"
#include "tests/test_mounts.h"
#include "tests/test_support.h"
#include "tools/forge.h"

namespace frg::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class CarveProcess : public ChildProcess {
 public:
  CarveProcess(const TempDir& dir, const std::vector<std::string>& args,
               const ChildOptions& options = {})
      : ChildProcess(FRG_RECOVER_PATH, dir.path(), args, options) {}
};

// A forged image, an empty destination, and a file elsewhere that no run
// may touch.
struct ImageSetup {
  TempDir dir;
  std::string image = dir.path() + "disk.img";
  std::string dest = dir.path() + NativePath("dest/");
  std::string elsewhere = dir.Make(NativePath("elsewhere/keep.txt"));
  forge::ImageManifest manifest;

  explicit ImageSetup(uint64_t size = 4 << 20) {
    fs::create_directories(FsPath(dest));
    WriteText(elsewhere, "keep me");
    forge::ImageRecipe recipe;
    recipe.size = size;
    recipe.files = 8;
    std::string error;
    EXPECT_TRUE(forge::ForgeImage(recipe, image, &manifest, &error)) << error;
  }
  // The files that a carve of the image writes, as ListFilesRecursive
  // names them below the destination.
  std::vector<std::string> ExpectedFiles() const {
    std::vector<std::string> files = {"CarveLog.txt"};
    for (const forge::ExpectedRun& run : manifest.runs)
      files.push_back(NativePath(CarvedFilePath(
          run.orphan ? CarveKind::kOrphan : CarveKind::kCarved, run.offset)));
    std::sort(files.begin(), files.end());
    return files;
  }
};

// The image's fingerprint as a carve's log records it.
std::string FingerprintOf(const std::string& image) {
  plat::File file;
  uint64_t size = 0;
  EXPECT_EQ(file.OpenImage(image), 0);
  EXPECT_EQ(file.Size(&size), 0);
  return FingerprintText(FingerprintImage(file, FileIo::Real(), size));
}

std::vector<Json> ReportLines(const std::string& path) {
  std::vector<Json> lines;
  std::istringstream text(ReadText(path));
  for (std::string line; std::getline(text, line);)
    lines.push_back(Json::parse(line));
  return lines;
}

// Forges an image of `size` bytes at `path` from `seed`: its manifest.
forge::ImageManifest ForgeAt(const std::string& path, uint64_t seed,
                             uint64_t size = 4 << 20) {
  forge::ImageRecipe recipe;
  recipe.seed = seed;
  recipe.size = size;
  recipe.files = 8;
  forge::ImageManifest manifest;
  std::string error;
  EXPECT_TRUE(forge::ForgeImage(recipe, path, &manifest, &error)) << error;
  return manifest;
}

// The offset where CarveAndStop's carve stopped.
constexpr uint64_t kStoppedAt = 1 << 20;

// Carves `image` into `dest` whole, then makes the log say that the carve
// stopped at kStoppedAt: the log of a stopped carve of the image, its
// opening lines as the carve wrote them.
void CarveAndStop(const TempDir& dir, const std::string& image,
                  const std::string& dest) {
  CarveProcess child(dir, {"--carve", image, dest});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.Wait(), 0) << child.Stderr();
  std::string log = ReadText(dest + "CarveLog.txt");
  const size_t end = log.rfind("Carve completed\r\n");
  ASSERT_NE(end, std::string::npos) << log;
  log.replace(
      end, std::string::npos,
      "  Carve stopped: resume from " + OffsetText(kStoppedAt) + "\r\n");
  WriteText(dest + "CarveLog.txt", log);
}

#ifdef __linux__
// The files of `manifest` that a carve writes from `from` on, with the log
// (for the tests of devices, on Linux).
std::vector<std::string> FilesFrom(const forge::ImageManifest& manifest,
                                   uint64_t from) {
  std::vector<std::string> files = {"CarveLog.txt"};
  for (const forge::ExpectedRun& run : manifest.runs)
    if (run.offset >= from)
      files.push_back(NativePath(CarvedFilePath(
          run.orphan ? CarveKind::kOrphan : CarveKind::kCarved, run.offset)));
  std::sort(files.begin(), files.end());
  return files;
}
#endif  // __linux__

// A run into `dest` that must be refused with `message` (the whole of
// standard error) and write nothing.
void ExpectRefused(CarveProcess& child, const std::string& dest,
                   const std::string& message) {
  const std::vector<std::string> before = ListFilesRecursive(dest);
  const std::string log = ReadText(dest + "CarveLog.txt");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Stderr(), message);
  EXPECT_EQ(child.Stdout(), "");
  EXPECT_EQ(ListFilesRecursive(dest), before);
  EXPECT_EQ(ReadText(dest + "CarveLog.txt"), log);
}

std::string Expand(std::string text, const ImageSetup& setup) {
  const std::pair<std::string, std::string> names[] = {
      {"@image", setup.image},
      {"@dest", setup.dest},
      {"@root", setup.dir.path()}};
  for (const auto& [from, to] : names) {
    for (size_t at; (at = text.find(from)) != std::string::npos;)
      text.replace(at, from.size(), to);
  }
  return text;
}

constexpr char kOtherImageResumed[] =
    "ERROR: No stopped carve of this image to resume in Destination path!\n"
    "Destination path: @dest\n"
    "frg-recover: the last carve into it was of another image\n";

// ---------------------------------------------------------------------------
// A carve

TEST(Carve, WritesTheFilesTheLogAndTheReport) {
  ImageSetup setup;
  const std::string report = setup.dir.path() + "report.jsonl";
  CarveProcess child(setup.dir,
                     {"--carve", "--report", report, setup.image, setup.dest});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.Wait(), 0) << child.Stderr();
  const std::string log = setup.dest + "CarveLog.txt";
  EXPECT_EQ(child.Stdout(), log + "\n");
  EXPECT_EQ(ListFilesRecursive(setup.dest), setup.ExpectedFiles());

  const std::vector<std::string> lines = SplitCrLfLines(ReadText(log));
  const size_t runs = setup.manifest.runs.size();
  ASSERT_EQ(lines.size(), 8 + runs) << ReadText(log);
  EXPECT_EQ(lines[0], " ");
  EXPECT_TRUE(lines[1].ends_with("  Starting Carve")) << lines[1];
  EXPECT_EQ(lines[2], "Image: " + setup.image + " (" +
                          std::to_string(setup.manifest.size) + " bytes)");
  EXPECT_EQ(lines[3], "Image fingerprint: " + FingerprintOf(setup.image));
  EXPECT_EQ(lines[4], "Destination path: " + setup.dest);
  EXPECT_EQ(lines[5], "  Scanning the image for fragment files ...");
  // One line and one report object per file, in the order the files were
  // finished (a file inside another's frame before it).
  const std::vector<Json> objects = ReportLines(report);
  ASSERT_EQ(objects.size(), runs + 1);
  size_t orphans = 0;
  for (const forge::ExpectedRun& run : setup.manifest.runs) {
    orphans += run.orphan;
    const std::string path = CarvedFilePath(
        run.orphan ? CarveKind::kOrphan : CarveKind::kCarved, run.offset);
    const std::string line =
        std::string("    ") + (run.orphan ? "Orphan " : "Carved ") + path +
        ": " + std::to_string(run.frames) + " frames, " +
        std::to_string(run.length + (run.orphan ? 56 : 0)) + " bytes";
    EXPECT_NE(std::find(lines.begin() + 6, lines.end() - 2, line),
              lines.end() - 2)
        << line;
    const auto object = std::find_if(
        objects.begin(), objects.end(),
        [&path](const Json& o) { return o.value("path", "") == path; });
    ASSERT_NE(object, objects.end()) << path;
    EXPECT_EQ((*object)["type"], run.orphan ? "orphan" : "carved");
    EXPECT_EQ((*object)["offset"], run.offset);
    EXPECT_EQ((*object)["length"], run.length);
    EXPECT_EQ((*object)["frames"], run.frames);
    EXPECT_EQ((*object)["generation"], run.generation);
    EXPECT_EQ((*object)["state"], "written");
  }
  EXPECT_EQ(lines[6 + runs],
            "  Found " + std::to_string(runs - orphans) + " carved files and " +
                std::to_string(orphans) + " orphan runs in " +
                std::to_string(setup.manifest.size) + " of " +
                std::to_string(setup.manifest.size) + " bytes");
  EXPECT_EQ(lines.back(), "Carve completed");
  const Json& summary = objects.back();
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["mode"], "carve");
  EXPECT_TRUE(summary["version"].is_string());
  EXPECT_TRUE(summary["started"].is_string());
  EXPECT_EQ(summary["destination"].get<std::string>().back(),
            plat::kPathSeparator);
  EXPECT_EQ(summary["image_size"], setup.manifest.size);
  EXPECT_EQ(summary["bytes_scanned"], setup.manifest.size);
  EXPECT_EQ(summary["carved"], runs - orphans);
  EXPECT_EQ(summary["orphans"], orphans);
  EXPECT_EQ(summary["stopped"], false);
  EXPECT_EQ(summary["from"], 0);
  EXPECT_TRUE(summary["to"].is_null());
  EXPECT_TRUE(summary["resume_from"].is_null());
}

TEST(Carve, ARerunReplacesTheFilesAndAppendsToTheLog) {
  ImageSetup setup;
  for (int run = 0; run < 2; ++run) {
    CarveProcess child(setup.dir, {"--carve", setup.image, setup.dest});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.Wait(), 0) << child.Stderr();
  }
  EXPECT_EQ(ListFilesRecursive(setup.dest), setup.ExpectedFiles());
  const std::string log = ReadText(setup.dest + "CarveLog.txt");
  size_t starts = 0;
  for (size_t at = 0;
       (at = log.find("Starting Carve", at)) != std::string::npos; ++at)
    ++starts;
  EXPECT_EQ(starts, 2u);
}

// ---------------------------------------------------------------------------
// One thread or two

// What a run left that must not depend on its threads: each file's bytes
// (those of a header made afresh, which holds the time, left out), the
// log's lines about files and its counts, and the report's file objects.
std::vector<std::string> WhatARunLeft(const std::string& dest) {
  std::vector<std::string> left;
  for (const std::string& name : ListFilesRecursive(dest)) {
    if (name == "report.jsonl") continue;
    const Bytes bytes = ReadBytes(dest + name);
    if (name == "CarveLog.txt" || name == "RecoveryLog.txt") {
      std::string line;
      for (const uint8_t byte : bytes) {
        if (byte != '\n') {
          line.push_back(char(byte));
          continue;
        }
        for (const char* kept : {"Carved ", "Orphan ", "RECOVERED", "File: ",
                                 "Found ", "NO RECOVERY", "NOT CARVED"})
          if (line.find(kept) != std::string::npos) left.push_back(line);
        line.clear();
      }
      continue;
    }
    // A header made afresh (a copy's or an orphan's, never a carved
    // file's) holds the time: its bytes 12-55 are left out.
    const bool fresh = name.find("carved") == std::string::npos &&
                       bytes.size() >= kFragmentHeaderSize;
    std::string kept = name + ":" + std::to_string(bytes.size()) + ":";
    kept.append(bytes.begin(), fresh ? bytes.begin() + 12 : bytes.end());
    if (fresh) kept.append(bytes.begin() + kFragmentHeaderSize, bytes.end());
    left.push_back(kept);
  }
  for (const Json& object : ReportLines(dest + "report.jsonl")) {
    if (object.value("type", "") != "file") continue;
    left.push_back(object.dump());
  }
  return left;
}

// A repair of files of small frames, of 4 MiB on average (the copy
// thread's), and a carve of an image of 16 MiB (in halves), on one thread
// and on two: the same.
TEST(Threads, OneThreadOrTwoLeaveTheSame) {
  TempDir dir;
  const std::string source = dir.path() + NativePath("source/");
  const std::string image = dir.path() + "disk.img";
  forge::TreeRecipe tree;
  tree.seed = 11;
  tree.files = 6;
  tree.folders = 3;
  tree.size = 24 << 20;
  tree.frame_data = {0, 400};
  std::string error;
  ASSERT_TRUE(forge::ForgeTree(tree, source, nullptr, nullptr, &error))
      << error;
  forge::ImageRecipe disk;
  disk.seed = 12;
  disk.size = 16 << 20;
  disk.files = 12;
  forge::ImageManifest manifest;
  ASSERT_TRUE(forge::ForgeImage(disk, image, &manifest, &error)) << error;

  for (const bool carve : {false, true}) {
    std::vector<std::string> left[2];
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::string(carve ? "carve" : "repair") + " on " +
                   std::to_string(threads));
      const std::string dest =
          dir.path() + NativePath((carve ? "carve-" : "repair-") +
                                  std::to_string(threads) + "/");
      fs::create_directories(FsPath(dest));
      std::vector<std::string> args = {"--threads", std::to_string(threads),
                                       "--report", dest + "report.jsonl"};
      if (carve) args.push_back("--carve");
      args.push_back(carve ? image : source);
      args.push_back(dest);
      ChildProcess child(FRG_RECOVER_PATH, dir.path(), args);
      ASSERT_TRUE(child.started());
      ASSERT_EQ(child.Wait(), 0) << child.Stderr();
      left[threads - 1] = WhatARunLeft(dest);
      ASSERT_GT(left[threads - 1].size(), 5u);
    }
    EXPECT_EQ(left[1], left[0]);
  }
}

// ---------------------------------------------------------------------------
// An audit, a stream, a resumed carve

TEST(Carve, AnAuditListsTheFilesAndWritesNothing) {
  ImageSetup setup;
  const std::string report = setup.dir.path() + "audit.jsonl";
  fs::remove(FsPath(setup.dest));
  CarveProcess child(setup.dir,
                     {"--check", "--carve", "--report", report, setup.image});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 4) << child.Stderr();  // files to carve were found
  EXPECT_FALSE(PathExists(setup.dest));
  std::vector<std::string> lines;
  std::istringstream out(child.Stdout());
  for (std::string line; std::getline(out, line);) {
    if (line.ends_with("\r")) line.pop_back();
    lines.push_back(line);
  }
  const size_t runs = setup.manifest.runs.size();
  ASSERT_EQ(lines.size(), runs + 1) << child.Stdout();
  for (const forge::ExpectedRun& run : setup.manifest.runs) {
    const std::string line =
        OffsetText(run.offset) +
        (run.orphan ? ": orphan run, " : ": carved, ") +
        std::to_string(run.length) + " bytes, " + std::to_string(run.frames) +
        " frames, generation " + std::to_string(run.generation);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_TRUE(lines.back().starts_with("check: ")) << lines.back();
  const std::vector<Json> objects = ReportLines(report);
  ASSERT_EQ(objects.size(), runs + 1);
  for (size_t i = 0; i < runs; ++i) EXPECT_EQ(objects[i]["state"], "found");
  EXPECT_EQ(objects.back()["mode"], "carve-check");
  EXPECT_TRUE(objects.back()["destination"].is_null());
}

// The image on standard input: a file, and (where there are FIFOs) a pipe
// that a writer fills while the carve reads.  Its size, known at its end,
// is the bytes read; no resume is offered for it.
TEST(Carve, AStreamOnStandardInputGivesWhatTheFileGives) {
  ImageSetup setup;
  const std::string size = std::to_string(setup.manifest.size);
  const std::string logged = " in " + size + " of " + size +
                             " bytes read from standard input\r\n"
                             "Carve completed";
  const std::string summed_up =
      " orphan runs from 4.0 MiB of standard input, completed\n  " + size +
      " bytes read from standard input, " + size + " examined, 0 unreadable";
  std::vector<std::string> inputs = {setup.image};
#ifndef _WIN32
  inputs.push_back(setup.dir.path() + "pipe");
  ASSERT_EQ(mkfifo(inputs.back().c_str(), 0600), 0);
#endif
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const std::string dest = setup.dir.path() + NativePath("stream/");
    fs::remove_all(FsPath(dest));
    fs::create_directories(FsPath(dest));
    ChildOptions options;
    options.stdin_path = input;
    std::thread writer;
    if (input != setup.image)
      writer = std::thread([&] {
        std::ofstream(input, std::ios::binary) << ReadText(setup.image);
      });
    const std::string report = setup.dir.path() + "stream.jsonl";
    CarveProcess child(setup.dir, {"--carve", "--report", report, "-", dest},
                       options);
    ASSERT_TRUE(child.started());
    const int status = child.Wait();
    if (writer.joinable()) writer.join();
    EXPECT_EQ(status, 0) << child.Stderr();
    std::vector<std::string> files = ListFilesRecursive(dest);
    EXPECT_EQ(files, setup.ExpectedFiles());
    const std::string log = ReadText(dest + "CarveLog.txt");
    EXPECT_NE(log.find("Image: - (standard input)"), std::string::npos);
    EXPECT_NE(log.find("  Found "), std::string::npos);
    EXPECT_NE(log.find(logged), std::string::npos) << log;
    const std::string err = child.Stderr();
    EXPECT_NE(err.find(summed_up), std::string::npos) << err;
    EXPECT_EQ(err.find("--resume"), std::string::npos) << err;
    const Json summary = ReportLines(report).back();
    EXPECT_EQ(summary["image_size"], setup.manifest.size);
    EXPECT_EQ(summary["bytes_read"], setup.manifest.size);
    EXPECT_TRUE(summary["resume_from"].is_null());
  }
}

#ifndef _WIN32
// A FIFO whose writer gives `bytes`, then waits with the pipe open, as a
// stream does whose source has stalled (a network that hangs, a
// decompressor that waits).  The writer lets it go when the test does, or
// after a minute: only so that a program that waits for the stream's end
// cannot hang the suite, which then fails on gave_up().
class StalledStream {
 public:
  StalledStream(std::string fifo, Bytes bytes)
      : fifo_(std::move(fifo)), bytes_(std::move(bytes)) {
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    writer_ = std::thread([this] { Write(); });
  }
  ~StalledStream() {
    Release();
    writer_.join();
  }
  const std::string& path() const { return fifo_; }
  // Returns once the reader has taken every byte from the pipe (false
  // when it did not within a minute).
  bool WaitUntilTaken() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1),
                             [this] { return taken_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool gave_up() const { return gave_up_; }

 private:
  void Write() {
    const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (size_t at = 0; at < bytes_.size();) {
      const ssize_t put = ::write(fd, bytes_.data() + at, bytes_.size() - at);
      if (put <= 0) break;
      at += size_t(put);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int unread = 1;
    while (std::chrono::steady_clock::now() < deadline &&
           ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = unread == 0;
    changed_.notify_all();
    gave_up_ =
        !changed_.wait_until(lock, deadline, [this] { return released_; });
    ::close(fd);
  }

  const std::string fifo_;
  const Bytes bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool taken_ = false;
  bool released_ = false;
  bool gave_up_ = false;
  std::thread writer_;
};

// A fragment file of `frames` short frames of 60000 bytes.
Bytes FragmentOfFrames(int frames) {
  Bytes file = FileHeader(kFormatShort);
  for (int i = 0; i < frames; ++i) {
    const Bytes frame = ShortFrame(60000, uint8_t('a' + i % 20));
    file.insert(file.end(), frame.begin(), frame.end());
  }
  return file;
}

struct StalledCase {
  const char* name;
  // What the stream gives before it stalls: 64 KiB of zeros, then the
  // first `file_given` bytes of a file of `frames` frames, then `after`
  // zeros.
  int frames;
  size_t file_given;
  size_t after;
  int ctrl_cs;
  bool file_carved;  // the file is carved whole
};

void PrintTo(const StalledCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const StalledCase kStalledCases[] = {
    // Nothing in hand where the stream stalls: one Ctrl-C ends the carve.
    {"OneCtrlCWithNothingInHand", 8, SIZE_MAX, 4 << 20, 1, true},
    // A file in hand that the stream stalls inside: the first Ctrl-C waits
    // for it, the second drops it.
    {"TwoCtrlCsWithAFileInHand", 50, 5 << 19, 0, 2, false},
};
// clang-format on

class StalledStreamStop : public testing::TestWithParam<StalledCase> {};

// Either Ctrl-C acts at once, however long the stream gives nothing: the
// log ends with its count and the stream's stop line, the summary tells
// the bytes read and no resume (the stream is not read again), and the
// status is a stop's.
TEST_P(StalledStreamStop, EndsAtOnceAsAnyStop) {
  const StalledCase& c = GetParam();
  ImageSetup setup;
  const Bytes file = FragmentOfFrames(c.frames);
  const size_t given = std::min(c.file_given, file.size());
  Bytes bytes(64 << 10, 0);
  bytes.insert(bytes.end(), file.begin(), file.begin() + int64_t(given));
  bytes.resize(bytes.size() + c.after, 0);
  StalledStream stream(setup.dir.path() + "stalled", bytes);
  const std::string report = setup.dir.path() + "report.jsonl";
  ChildOptions options;
  options.stdin_path = stream.path();
  CarveProcess child(setup.dir,
                     {"--carve", "--report", report, "-", setup.dest}, options);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(stream.WaitUntilTaken()) << child.Stderr();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadText(setup.dest + "CarveLog.txt").find("Scanning") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (int i = 0; i < c.ctrl_cs; ++i) {
    // Each signal once the one before was heard, so that none merges
    // with it.
    if (i > 0)
      while (child.Stderr().find("stopping") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    child.Signal(SIGINT);
  }
  EXPECT_EQ(child.Wait(), 1) << child.Stderr();
  stream.Release();
  EXPECT_FALSE(stream.gave_up()) << "the carve ended only with the stream";

  const std::string err = child.Stderr();
  EXPECT_TRUE(err.starts_with("frg-recover: stopping after the files in hand"))
      << err;
  EXPECT_EQ(err.find("did not let go"), std::string::npos) << err;
  EXPECT_EQ(err.find("--resume"), std::string::npos) << err;
  const std::string read = std::to_string(bytes.size());
  EXPECT_NE(err.find(" of standard input, stopped\n  " + read +
                     " bytes read from standard input, "),
            std::string::npos)
      << err;
  std::vector<std::string> expected = {"CarveLog.txt"};
  if (c.file_carved)
    expected.push_back(NativePath("carved/0000000000010000.FRG"));
  EXPECT_EQ(ListFilesRecursive(setup.dest), expected);
  if (c.file_carved) {
    EXPECT_EQ(ReadBytes(setup.dest + expected[1]), file);
  }
  const std::vector<std::string> lines =
      SplitCrLfLines(ReadText(setup.dest + "CarveLog.txt"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(
      lines[lines.size() - 2],
      "  Found " + std::to_string(c.file_carved ? 1 : 0) +
          " carved files and 0 orphan runs in " +
          std::to_string(
              ReportLines(report).back()["bytes_scanned"].get<uint64_t>()) +
          " of " + read + " bytes read from standard input");
  EXPECT_TRUE(lines.back().starts_with("  Carve stopped at 0x") &&
              lines.back().ends_with(" of standard input"))
      << lines.back();
  const Json summary = ReportLines(report).back();
  EXPECT_EQ(summary["stopped"], true);
  EXPECT_TRUE(summary["image_size"].is_null()) << summary;
  EXPECT_TRUE(summary["resume_from"].is_null()) << summary;
  EXPECT_EQ(summary["bytes_read"], bytes.size());
  EXPECT_EQ(summary["carved"], c.file_carved ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Carve, StalledStreamStop,
                         testing::ValuesIn(kStalledCases),
                         [](const testing::TestParamInfo<StalledCase>& info) {
                           return std::string(info.param.name);
                         });
#endif

// A stream that ends before --from held nothing of the range: the run ends
// (no resume is offered) with the stream's end as an unreadable place.
TEST(Carve, AStreamThatEndsBeforeTheRangeSaysSo) {
  ImageSetup setup;
  ChildOptions options;
  options.stdin_path = setup.image;
  CarveProcess child(setup.dir, {"--carve", "--from", "5M", "-", setup.dest},
                     options);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 3) << child.Stderr();
  EXPECT_EQ(ListFilesRecursive(setup.dest),
            std::vector<std::string>{"CarveLog.txt"});
  const std::string log = ReadText(setup.dest + "CarveLog.txt");
  EXPECT_NE(log.find("    Error(0) read image at 0x0000000000400000, 0 bytes"
                     " - SKIPPED\r\n  Found 0 carved files and 0 orphan runs "
                     "in 0 of 4194304 bytes read from standard input\r\n"
                     "Carve completed"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("resume from"), std::string::npos) << log;
  EXPECT_EQ(child.Stdout().find("--resume"), std::string::npos)
      << child.Stdout();
}

// The log of a carve of this image that stopped at 1 MiB: --resume carves
// from there to the end, and says so.
TEST(Carve, AResumeGoesOnWhereTheLogSays) {
  ImageSetup setup;
  const uint64_t from = 1 << 20;
  WriteText(setup.dest + "CarveLog.txt",
            " \r\n17.12 10:00:00  Starting Carve\r\nImage: " + setup.image +
                " (" + std::to_string(setup.manifest.size) +
                " bytes)\r\nImage fingerprint: " + FingerprintOf(setup.image) +
                "\r\nDestination path: " + setup.dest + "\r\n" +
                "  Carve stopped: resume from " + OffsetText(from) + "\r\n");
  const std::string report = setup.dir.path() + "report.jsonl";
  CarveProcess child(setup.dir, {"--carve", "--resume", "--report", report,
                                 setup.image, setup.dest});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.Wait(), 0) << child.Stderr();
  std::vector<std::string> expected = {"CarveLog.txt"};
  for (const std::string& file : setup.ExpectedFiles()) {
    const size_t name = file.find_last_of("/\\");
    if (name != std::string::npos &&
        std::stoull(file.substr(name + 1, 16), nullptr, 16) >= from)
      expected.push_back(file);
  }
  EXPECT_EQ(ListFilesRecursive(setup.dest), expected);
  const std::string log = ReadText(setup.dest + "CarveLog.txt");
  EXPECT_NE(
      log.find("Range: " + OffsetText(from) + " to the end\r\nResumed from " +
               OffsetText(from) + "\r\n"),
      std::string::npos)
      << log;
  const Json summary = ReportLines(report).back();
  EXPECT_EQ(summary["from"], from);
  EXPECT_EQ(summary["bytes_scanned"], setup.manifest.size - from);
}

// Another image copied over the image file between a stop and the resume
// keeps the file's name, volume and file number: it is told apart by what
// it holds, and neither resumed nor carved beside the first one's files.
TEST(Carve, AnotherImageCopiedOverTheFileIsToldApart) {
  for (const bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "--resume" : "a carve");
    ImageSetup setup;
    CarveAndStop(setup.dir, setup.image, setup.dest);
    const std::string other = setup.dir.path() + "other.img";
    ForgeAt(other, 99);
    {
      // Over the same file: its bytes replaced, not its name.
      std::fstream file(setup.image,
                        std::ios::binary | std::ios::in | std::ios::out);
      file << ReadText(other);
    }
    std::vector<std::string> args = {"--carve", setup.image, setup.dest};
    if (resume) args.insert(args.begin() + 1, "--resume");
    CarveProcess child(setup.dir, args);
    if (resume) {
      ExpectRefused(child, setup.dest, Expand(kOtherImageResumed, setup));
      continue;
    }
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(), 2);
    const std::string names =
        "frg-recover: " + setup.dest +
        "CarveLog.txt names another image: " + setup.image +
        " (4194304 bytes), fingerprint ";
    EXPECT_TRUE(child.Stderr().starts_with(
        "ERROR: Destination holds the files of another image!\n"
        "Destination path: " +
        setup.dest + "\n" + names))
        << child.Stderr();
    EXPECT_TRUE(child.Stderr().ends_with("; carve into another destination\n"))
        << child.Stderr();
  }
}

// A second --resume while the first one runs: the destination is held,
// and its log's last block is the running carve's, which has not yet said
// where it will stop.  The second is told that another run writes there,
// not that the last carve was killed.
TEST(Carve, ASecondResumeIsToldThatAnotherRunWritesThere) {
  ImageSetup setup;
  CarveAndStop(setup.dir, setup.image, setup.dest);
  const std::string log_path = setup.dest + "CarveLog.txt";
  std::string log = ReadText(log_path);
  const size_t start = log.rfind(" \r\n");
  const size_t scanning = log.find("  Scanning the image", start);
  ASSERT_NE(scanning, std::string::npos) << log;
  log += log.substr(start, log.find("\r\n", scanning) + 2 - start);
  WriteText(log_path, log);
  plat::FolderLock first;
  ASSERT_EQ(first.Hold(setup.dest), 0);
  CarveProcess child(setup.dir,
                     {"--carve", "--resume", setup.image, setup.dest});
  ExpectRefused(child, setup.dest,
                "ERROR: another run is writing into this destination!\n"
                "Destination path: " +
                    setup.dest + "\n");
}

// ---------------------------------------------------------------------------
// Refused before anything is written

struct RefusalCase {
  const char* name;
  // Arguments, with "@image", "@dest" and "@root" replaced by the paths.
  std::vector<std::string> args;
  // What the test makes before the run ("" for nothing).
  const char* make;
  std::string message;  // the whole of standard error, with the same stand-ins
  std::string stdin_from = "";  // standard input, with the stand-ins
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase kRefusals[] = {
    {"ImageMissing",
     {"--carve", "@rootmissing.img", "@dest"},
     "",
     "ERROR: Image not found!\nImage: @rootmissing.img\n"},
    {"ImageIsAFolder",
     {"--carve", "@rootelsewhere", "@dest"},
     "",
     "ERROR: Image is not a file or a disk!\nImage: @rootelsewhere\n"
     "frg-recover: it is a folder\n"},
    {"DestinationMissing",
     {"--carve", "@image", "@rootmissing"},
     "",
     "ERROR: Destination path no found!\nDestination path: @rootmissing\n"},
    {"ImageInsideTheDestination",
     {"--carve", "@destsub/disk.img", "@dest"},
     "image-in-dest",
     "ERROR: Image is inside Destination path!\nImage: @destsub/disk.img\n"},
    {"LogIsAFolder",
     {"--carve", "@image", "@dest"},
     "log-folder",
     "ERROR: Destination log is not a regular file!\nDestination path: @dest\n"
     "frg-recover: @destCarveLog.txt is a folder\n"},
    {"AnAuditTakesNoDestination",
     {"--carve", "--check", "@image", "@dest"},
     "",
     "DEST is not taken with --check\nRun with --help for more "
     "information.\n"},
    {"ARangeWithoutACarve",
     {"--from", "1M", "@root", "@dest"},
     "",
     "--from, --to and --resume go with --carve\nRun with --help for more "
     "information.\n"},
    {"AnEmptyRange",
     {"--carve", "--from", "2M", "--to", "2M", "@image", "@dest"},
     "",
     "--from must lie before --to\nRun with --help for more information.\n"},
    // Numbers that no offset can be are named, not taken for the end.
    {"AFromTooLargeForANumber",
     {"--carve", "--from", "18446744073709551616", "@image", "@dest"},
     "",
     "--from: 18446744073709551616 is too large a number: an offset is at "
     "most 18446744073709551615\nRun with --help for more information.\n"},
    {"AToTooLargeForANumber",
     {"--carve", "--to", "99999999999999999999K", "@image", "@dest"},
     "",
     "--to: 99999999999999999999K is too large a number: an offset is at "
     "most 18446744073709551615\nRun with --help for more information.\n"},
    {"ANegativeTo",
     {"--carve", "--to=-5", "@image", "@dest"},
     "",
     "--to: -5 is negative: an offset counts bytes from 0\nRun with --help "
     "for more information.\n"},
    {"TheLargestFromWithoutATo",
     {"--carve", "--from", "18446744073709551615", "@image", "@dest"},
     "",
     "frg-recover: --from 0xFFFFFFFFFFFFFFFF is at or past the end of the "
     "image @image (4194304 bytes); nothing to carve\n"},
    {"ARangePastTheImagesEnd",
     {"--carve", "--from", "4M", "@image", "@dest"},
     "",
     "frg-recover: --from 0x0000000000400000 is at or past the end of the "
     "image @image (4194304 bytes); nothing to carve\n"},
    {"AnAuditPastTheImagesEnd",
     {"--check", "--carve", "--from", "1T", "@image"},
     "",
     "frg-recover: --from 0x0000010000000000 is at or past the end of the "
     "image @image (4194304 bytes); nothing to carve\n"},
    {"AResumeWithItsOwnRange",
     {"--carve", "--resume", "--to", "2M", "@image", "@dest"},
     "",
     "--resume takes the range of the stopped carve, and writes files\n"
     "Run with --help for more information.\n"},
    {"AResumeOfAStream",
     {"--carve", "--resume", "-", "@dest"},
     "",
     "--resume needs an image that can be read again, not standard input\n"
     "Run with --help for more information.\n"},
    {"AResumeWithNoCarveBefore",
     {"--carve", "--resume", "@image", "@dest"},
     "",
     "ERROR: No stopped carve of this image to resume in Destination path!\n"
     "Destination path: @dest\nfrg-recover: its log records no carve\n"},
    {"AResumeAfterACompleteCarve",
     {"--carve", "--resume", "@image", "@dest"},
     "log-of-this-image-completed",
     "ERROR: No stopped carve of this image to resume in Destination path!\n"
     "Destination path: @dest\n"
     "frg-recover: the last carve into it ran to its end\n"},
    {"AResumeAfterAKilledCarve",
     {"--carve", "--resume", "@image", "@dest"},
     "log-of-this-image-killed",
     "ERROR: No stopped carve of this image to resume in Destination path!\n"
     "Destination path: @dest\nfrg-recover: its log does not say where the "
     "last carve stopped (it was killed)\n"},
    {"TheFilesOfAnotherImage",
     {"--carve", "@image", "@dest"},
     "log-of-another-image",
     "ERROR: Destination holds the files of another image!\n"
     "Destination path: @dest\nfrg-recover: @destCarveLog.txt names another "
     "image: @image (123 bytes), fingerprint 0000000000000002; carve into "
     "another destination\n"},
    {"NoDestination",
     {"--carve", "@image"},
     "",
     "DEST is required\nRun with --help for more information.\n"},
#ifndef _WIN32
    {"ImageIsAFifo",
     {"--carve", "@rootfifo", "@dest"},
     "fifo",
     "ERROR: Image is not a file or a disk!\nImage: @rootfifo\n"
     "frg-recover: it is not a regular file or a block device\n"},
    {"StandardInputIsAFolder",
     {"--carve", "-", "@dest"},
     "",
     "ERROR: Image is not a file or a disk!\nImage: -\n"
     "frg-recover: standard input is a folder, not a stream of the image's "
     "bytes\n",
     "@rootelsewhere"},
    {"ImageInsideTheDestinationThroughALink",
     {"--carve", "@rootlink.img", "@dest"},
     "link-into-dest",
     "ERROR: Image is inside Destination path!\nImage: @rootlink.img\n"},
    {"CarvedFolderIsALink",
     {"--carve", "@image", "@dest"},
     "carved-link",
     "ERROR: Destination holds carved or orphans that is not a folder!\n"
     "Destination path: @dest\nfrg-recover: @destcarved is a symbolic link\n"},
#endif
};

void Make(const std::string& what, const ImageSetup& setup) {
  const std::string root = setup.dir.path();
  if (what == "image-in-dest") {
    fs::create_directories(FsPath(setup.dest + "sub"));
    fs::copy_file(FsPath(setup.image),
                  FsPath(setup.dest + NativePath("sub/disk.img")));
  } else if (what == "log-folder") {
    fs::create_directory(FsPath(setup.dest + "CarveLog.txt"));
  } else if (what.starts_with("log-of-")) {
    // The log of an earlier carve, and a file that it carved.
    const bool other = what == "log-of-another-image";
    const std::string size =
        other ? "123" : std::to_string(setup.manifest.size);
    std::string log =
        " \r\n17.12 10:00:00  Starting Carve\r\nImage: " + setup.image + " (" +
        size + " bytes)\r\n" + "Image fingerprint: " +
        (other ? std::string("0000000000000002 (123 bytes)")
               : FingerprintOf(setup.image)) +
        "\r\nDestination path: " + setup.dest + "\r\n";
    if (what.ends_with("completed")) log += "Carve completed\r\n";
    WriteText(setup.dest + "CarveLog.txt", log);
    fs::create_directories(FsPath(setup.dest + "carved"));
    WriteText(setup.dest + NativePath("carved/0000000000000000.FRG"), "x");
  }
#ifndef _WIN32
  if (what == "fifo") {
    ASSERT_EQ(mkfifo((root + "fifo").c_str(), 0644), 0);
  } else if (what == "link-into-dest") {
    fs::create_directories(setup.dest + "sub");
    fs::copy_file(setup.image, setup.dest + "sub/disk.img");
    fs::create_symlink(setup.dest + "sub/disk.img", root + "link.img");
  } else if (what == "carved-link") {
    fs::create_directory_symlink(root + "elsewhere", setup.dest + "carved");
  }
#endif
}

class CarveRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(CarveRefusal, NothingIsWritten) {
  const RefusalCase& c = GetParam();
  ImageSetup setup;
  Make(c.make, setup);
  const std::vector<std::string> before = ListFilesRecursive(setup.dest);
  std::vector<std::string> args;
  for (const std::string& arg : c.args)
    args.push_back(NativePath(Expand(arg, setup)));
  ChildOptions options;
  if (!c.stdin_from.empty())
    options.stdin_path = NativePath(Expand(c.stdin_from, setup));
  CarveProcess child(setup.dir, args, options);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Stderr(), NativePath(Expand(c.message, setup)));
  EXPECT_EQ(child.Stdout(), "");
  EXPECT_EQ(ListFilesRecursive(setup.dest), before);
  EXPECT_EQ(ListFilesRecursive(setup.dir.path() + "elsewhere"),
            std::vector<std::string>{"keep.txt"});
}

INSTANTIATE_TEST_SUITE_P(Carve, CarveRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Carve, ADestinationThatAnotherRunHoldsIsRefused) {
  ImageSetup setup;
  plat::FolderLock other;
  ASSERT_EQ(other.Hold(setup.dest), 0);
  CarveProcess child(setup.dir, {"--carve", setup.image, setup.dest});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Stderr(),
            "ERROR: another run is writing into this destination!\n"
            "Destination path: " +
                setup.dest + "\n");
  EXPECT_TRUE(ListFilesRecursive(setup.dest).empty());
}

// ---------------------------------------------------------------------------
// Where the report may not go

TEST(Carve, TheReportGoesNowhereItMayNot) {
  struct ReportCase {
    const char* report;   // with the stand-ins of the refusals
    const char* refusal;  // "" when the run goes ahead
    bool folders = true;  // carved/ and orphans/ are there already
  };
  const ReportCase cases[] = {
      {"@image", "is the image, which is only read"},
      {"@destCarveLog.txt", "is the log of the destination"},
      // Names that differ only in letter case are one where the
      // destination ignores it: refused on every destination.
      {"@destcarvelog.TXT", "is the log of the destination"},
      {"@destCARVED", "is the folder where the carve puts its files", false},
      {"@destcarved/0000000000000000.FRG",
       "is a fragment file's name where a carved file may go"},
      {"@destorphans/x.frg",
       "is a fragment file's name where a carved file may go"},
      // Names the carve needs for its folders, before they are made.
      {"@destcarved", "is the folder where the carve puts its files", false},
      {"@destorphans", "is the folder where the carve puts its files", false},
      {"@rootelsewhere", "is a folder"},
      {"@destreport.jsonl", ""},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.report);
    ImageSetup setup;
    if (c.folders) {
      fs::create_directories(FsPath(setup.dest + "carved"));
      fs::create_directories(FsPath(setup.dest + "orphans"));
    }
    const std::string report = NativePath(Expand(c.report, setup));
    CarveProcess child(
        setup.dir, {"--carve", "--report", report, setup.image, setup.dest});
    ASSERT_TRUE(child.started());
    const int status = child.Wait();
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(status, 0) << child.Stderr();
      EXPECT_FALSE(ReadText(report).empty());
      continue;
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(child.Stderr(), "frg-recover: the report " + report + " " +
                                  c.refusal + "; nothing written\n");
    EXPECT_EQ(ListFilesRecursive(setup.dest), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// A block device as the image (Linux, as root)

#ifdef __linux__
// A DOS disk label of two partitions for a disk of `size` bytes: the
// first 24 MiB from 1 MiB on, the second from 26 MiB to the end.
Bytes DosLabelOfTwoParts(uint64_t size) {
  Bytes label(512, 0);
  auto entry = [&label](size_t at, uint32_t start, uint32_t sectors) {
    label[at + 4] = 0x83;  // a Linux file system
    for (int i = 0; i < 4; ++i) {
      label[at + 8 + size_t(i)] = uint8_t(start >> (8 * i));
      label[at + 12 + size_t(i)] = uint8_t(sectors >> (8 * i));
    }
  };
  entry(446, 2048, 24 * 2048);
  entry(462, 26 * 2048, uint32_t(size / 512) - 26 * 2048);
  label[510] = 0x55;
  label[511] = 0xAA;
  return label;
}

#define SKIP_UNLESS(thing) \
  if (!(thing).ok()) GTEST_SKIP() << (thing).why_not()

TEST(CarveDevice, ABlockDeviceIsCarvedLikeAnImageFile) {
  ImageSetup setup;
  LoopDevice loop(setup.image);
  SKIP_UNLESS(loop);
  CarveProcess child(setup.dir, {"--carve", loop.path(), setup.dest});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0) << child.Stderr();
  EXPECT_EQ(ListFilesRecursive(setup.dest), setup.ExpectedFiles());
}

TEST(CarveDevice, ADestinationOnTheImagesDeviceIsRefused) {
  TempDir dir;
  const std::string disk = dir.path() + "disk.img";
  WriteText(disk, "");
  fs::resize_file(disk, 32 << 20);
  LoopDevice loop(disk);
  SKIP_UNLESS(loop);
  Ext4Mount mounted(loop.path(), dir.path() + "mnt");
  SKIP_UNLESS(mounted);
  const std::string dest = dir.path() + "mnt/out/";
  fs::create_directories(dest);
  CarveProcess child(dir, {"--carve", loop.path(), dest});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Stderr(),
            "ERROR: Destination path lies on the image!\n"
            "Destination path: " +
                dest +
                "\n"
                "frg-recover: the file system of " +
                dest + " is on " + loop.name() + "\n");
  EXPECT_EQ(ListFilesRecursive(dest), std::vector<std::string>{});
}

// The destination's file system is on a second loop device whose backing
// file lies on the image's device: its writes land on the image too.
TEST(CarveDevice, ADestinationOnALoopDeviceBackedByTheImageIsRefused) {
  TempDir dir;
  const std::string disk = dir.path() + "disk.img";
  WriteText(disk, "");
  fs::resize_file(disk, 48 << 20);
  LoopDevice outer(disk);
  SKIP_UNLESS(outer);
  Ext4Mount outer_mount(outer.path(), dir.path() + "outer");
  SKIP_UNLESS(outer_mount);
  const std::string inner_file = dir.path() + "outer/inner.img";
  WriteText(inner_file, "");
  fs::resize_file(inner_file, 16 << 20);
  LoopDevice inner(inner_file);
  SKIP_UNLESS(inner);
  Ext4Mount inner_mount(inner.path(), dir.path() + "inner");
  SKIP_UNLESS(inner_mount);
  const std::string dest = dir.path() + "inner/";
  CarveProcess child(dir, {"--carve", outer.path(), dest});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Stderr(),
            "ERROR: Destination path lies on the image!\n"
            "Destination path: " +
                dest +
                "\n"
                "frg-recover: the file system of " +
                dest + " is on " + inner.name() + ", which lies on " +
                outer.name() + "\n");
}

// An image file attached as a loop device, its file system mounted: a
// carve of the file into that file system would write into the image it
// reads.  The whole device, and (where the kernel shows the partitions of
// a loop device) its second partition.
void CarveIntoTheImageFilesOwnLoopDevice(bool partitions) {
  {
    TempDir dir;
    const std::string disk = dir.path() + "disk.img";
    WriteBytes(disk, partitions ? DosLabelOfTwoParts(64 << 20) : Bytes());
    fs::resize_file(disk, 64 << 20);
    LoopDevice loop(disk, partitions);
    SKIP_UNLESS(loop);
    const std::string device = partitions ? loop.path() + "p2" : loop.path();
    if (!fs::exists(device)) GTEST_SKIP() << "no partitions of loop devices";
    Ext4Mount mounted(device, dir.path() + "mnt");
    SKIP_UNLESS(mounted);
    const std::string dest = dir.path() + "mnt/out/";
    fs::create_directories(dest);
    CarveProcess child(dir, {"--carve", disk, dest});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(), 2);
    const std::string name = fs::path(device).filename().string();
    EXPECT_EQ(child.Stderr(),
              "ERROR: Destination path lies on the image!\n"
              "Destination path: " +
                  dest + "\nfrg-recover: the file system of " + dest +
                  " is on " + name +
                  (partitions ? ", which lies on " + loop.name() : "") +
                  ", whose backing file is the image\n");
    EXPECT_TRUE(ListFilesRecursive(dest).empty());
  }
}

TEST(CarveDevice, ADestinationOnTheImageFilesOwnLoopDeviceIsRefused) {
  CarveIntoTheImageFilesOwnLoopDevice(false);
}

TEST(CarveDevice, ADestinationOnAPartOfTheImageFilesLoopDeviceIsRefused) {
  CarveIntoTheImageFilesOwnLoopDevice(true);
}

// A loop device given another image of the same size (its node and the
// node's number unchanged) is another image; the same disk through a node
// of its own is the same image.
TEST(CarveDevice, ADeviceIsToldByWhatItHoldsNotByItsNode) {
  ImageSetup setup;
  const std::string other = setup.dir.path() + "other.img";
  ForgeAt(other, 99);
  LoopDevice loop(setup.image, false, /*read_only=*/true);
  SKIP_UNLESS(loop);
  CarveAndStop(setup.dir, loop.path(), setup.dest);
  const std::string node = setup.dir.path() + "disk";
  struct stat st;
  ASSERT_EQ(::stat(loop.path().c_str(), &st), 0);
  ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev), 0);
  {
    CarveProcess child(setup.dir, {"--carve", "--resume", node, setup.dest});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(), 0) << child.Stderr();
    EXPECT_EQ(ListFilesRecursive(setup.dest), setup.ExpectedFiles());
  }
  CarveAndStop(setup.dir, loop.path(), setup.dest);
  std::string why;
  ASSERT_TRUE(loop.ChangeBackingFile(other, &why)) << why;
  CarveProcess child(setup.dir,
                     {"--carve", "--resume", loop.path(), setup.dest});
  ExpectRefused(child, setup.dest, Expand(kOtherImageResumed, setup));
}

// An image file on a volume that is mounted again (here through another
// loop device, so that its device number changes, as a disk's may after a
// reboot) is the same image, and its stopped carve goes on.
TEST(CarveDevice, AnImageOnAVolumeMountedAgainIsResumed) {
  TempDir dir;
  const std::string volume = dir.path() + "volume.img";
  WriteText(volume, "");
  fs::resize_file(volume, 32 << 20);
  const std::string mount = dir.path() + "mnt";
  const std::string image = mount + "/disk.img";
  const std::string dest = dir.path() + "dest/";
  fs::create_directories(dest);
  LoopDevice first(volume);
  SKIP_UNLESS(first);
  forge::ImageManifest manifest;
  {
    Ext4Mount mounted(first.path(), mount);
    SKIP_UNLESS(mounted);
    manifest = ForgeAt(image, 1);
    CarveAndStop(dir, image, dest);
  }
  LoopDevice second(volume);
  SKIP_UNLESS(second);
  TestMount again(second.path(), mount, "ext4", 0, "");
  SKIP_UNLESS(again);
  CarveProcess child(dir, {"--carve", "--resume", image, dest});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0) << child.Stderr();
  EXPECT_EQ(ListFilesRecursive(dest), FilesFrom(manifest, 0));
  EXPECT_NE(ReadText(dest + "CarveLog.txt")
                .find("Resumed from " + OffsetText(kStoppedAt)),
            std::string::npos);
}

// A first Ctrl-C stops the carve (no file is in hand in the zeros of an
// 8 GiB device, which is read whole: a device has no holes).
TEST(CarveDevice, CtrlCStopsTheCarve) {
  TempDir dir;
  const std::string disk = dir.path() + "disk.img";
  WriteText(disk, "");
  // Sparse and large, so that even a slow build on a busy machine is still
  // scanning when the signal comes.
  constexpr uint64_t kDiskSize = uint64_t{64} << 30;
  fs::resize_file(disk, kDiskSize);
  LoopDevice loop(disk);
  SKIP_UNLESS(loop);
  const std::string dest = dir.path() + "out/";
  fs::create_directories(dest);
  const std::string report = dir.path() + "report.jsonl";
  CarveProcess child(dir, {"--carve", "--report", report, loop.path(), dest});
  ASSERT_TRUE(child.started());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool scanning = false;
  while (!scanning && std::chrono::steady_clock::now() < deadline) {
    scanning =
        ReadText(dest + "CarveLog.txt").find("Scanning") != std::string::npos;
    if (!scanning) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child.Signal(SIGINT);
  ASSERT_TRUE(scanning) << "the carve did not begin within 60 s: "
                        << child.Stderr();
  EXPECT_EQ(child.Wait(), 1);
  EXPECT_TRUE(child.Stderr().starts_with(
      "frg-recover: stopping after the files in hand"))
      << child.Stderr();
  const std::vector<std::string> lines =
      SplitCrLfLines(ReadText(dest + "CarveLog.txt"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("  Found 0 carved files"))
      << lines[lines.size() - 2];
  EXPECT_TRUE(lines.back().starts_with("  Carve stopped: resume from 0x"))
      << lines.back();
  const std::vector<Json> objects = ReportLines(report);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["stopped"], true);
  EXPECT_LT(objects[0]["bytes_scanned"].get<uint64_t>(), kDiskSize);
}
#endif

}  // namespace
}  // namespace frg::test
