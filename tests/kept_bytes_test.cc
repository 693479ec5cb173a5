// How the kept bytes of one salvage reach the copy: every request that
// KeptBytes gives a sink that records them, for the shapes that decide it
// (the prefix or a fresh header, small frames written from the view,
// large frames copied with bytes ahead and what is given back, a sink that
// cannot give back, long runs in pieces) and for each way a request fails.
#include "recovery/repair/kept_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recovery/base/fragment_format.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

constexpr uint64_t kMiB = 1u << 20;

// A sink that does nothing but write down every request it is given, in
// one short line each; it can refuse to give bytes back, and fail one copy
// request part way.
class RecordingSink final : public CopySink {
 public:
  explicit RecordingSink(bool can_take_back, bool copies_behind = false)
      : can_take_back_(can_take_back), copies_behind_(copies_behind) {}

  int Begin(uint32_t) override {
    requests.push_back("begin");
    return begin_error;
  }
  plat::IoResult Write(const uint8_t*, size_t size) override {
    requests.push_back("write " + std::to_string(size));
    if (write_error != 0) return {0, write_error};
    return {int64_t(size), 0};
  }
  plat::CopyResult CopyFrom(plat::File&, uint64_t offset,
                            uint64_t size) override {
    requests.push_back("copy " + std::to_string(offset) + "+" +
                       std::to_string(size));
    if (std::this_thread::get_id() != owner_) ++copies_behind_made;
    if (++copies_made == copies_in_system) copies_behind_ = false;
    if (fail_copy_at != 0 && size > fail_copy_at) {
      const uint64_t got = fail_copy_at;
      fail_copy_at = 0;  // once
      return {int64_t(got), copy_error, copy_source_side};
    }
    return {int64_t(size), 0, false};
  }
  int Commit() override {
    requests.push_back("commit");
    return 0;
  }
  bool CanTakeBack() const override { return can_take_back_; }
  bool CopiesBehind() const override { return copies_behind_; }
  int TakeBack(uint64_t size) override {
    requests.push_back("take back " + std::to_string(size));
    return 0;
  }
  const std::string& DestinationPath() const override { return path_; }

  std::vector<std::string> requests;
  int begin_error = 0;
  int write_error = 0;
  uint64_t fail_copy_at = 0;  // a copy of more bytes stops after these
  int copy_error = 28;
  bool copy_source_side = false;
  // The copies after this many go through memory (0: none do).
  int copies_in_system = 0;
  int copies_made = 0;
  int copies_behind_made = 0;  // by a thread other than the sink's maker

 private:
  const bool can_take_back_;
  bool copies_behind_;
  const std::thread::id owner_ = std::this_thread::get_id();
  const std::string path_ = "copy";
};

// What the salvage tells KeptBytes, one step at a time.
struct Step {
  enum Kind { kKeep, kPassed, kFinish } kind;
  uint64_t offset = 0;
  uint64_t length = 0;
};
Step Keep(uint64_t offset, uint64_t length) {
  return {Step::kKeep, offset, length};
}
Step Passed(uint64_t position) { return {Step::kPassed, position, 0}; }
Step Finish() { return {Step::kFinish, 0, 0}; }

struct RequestCase {
  const char* name;
  bool can_take_back;
  uint64_t source_size;
  uint64_t prefix_end;  // below 56: a fresh header
  std::vector<Step> steps;
  std::vector<std::string> requests;
  uint64_t kept_bytes;
};

class KeptBytesTest : public testing::Test {
 protected:
  // A sparse source of `size` zero bytes, and a view over it as the
  // salvage makes one.
  void OpenSource(uint64_t size) {
    WriteBytes(tmp_.path() + "src", {});
    ResizeFile(tmp_.path() + "src", size);
    ASSERT_EQ(source_.OpenRead(tmp_.path() + "src"), 0);
    view_.emplace(source_, FileIo::Real(), size, buffer_.data(), buffer_.size(),
                  SourceView::Chunks{48, 256 << 10});
  }
  // Runs the steps; false at the first one that answers false.
  bool Play(KeptBytes& kept, uint64_t prefix_end,
            const std::vector<Step>& steps) {
    uint8_t header[kFragmentHeaderSize] = {};
    if (!kept.Begin(0644, prefix_end, header)) return false;
    for (const Step& step : steps) {
      const bool ok = step.kind == Step::kKeep
                          ? kept.Keep(step.offset, step.length)
                      : step.kind == Step::kPassed ? kept.PassedTo(step.offset)
                                                   : kept.Finish();
      if (!ok) return false;
    }
    return true;
  }

  TempDir tmp_;
  plat::File source_;
  Bytes buffer_ = Bytes(512 << 10);
  std::optional<SourceView> view_;
  CopyBehind behind_;  // started by each test that uses it
};

TEST_F(KeptBytesTest, RequestTable) {
  // Frames of 1,000,000 bytes back to back behind a 56-byte header; the
  // first copy request takes the bytes ahead up to 8 MiB of the copy.
  std::vector<Step> chain;
  for (uint64_t at = 56; at < 56 + 9 * 1000000; at += 1000000)
    chain.push_back(Keep(at, 1000000));
  chain.push_back(Finish());
  // clang-format off
  const RequestCase cases[] = {
      {"the good prefix in one request", true, 4096, 1000, {Finish()},
       {"begin", "copy 0+1000", "commit"}, 1000},
      {"a fresh header", true, 4096, 0, {Finish()},
       {"begin", "write 56", "commit"}, 56},
      {"small frames back to back: one write from the view", true, 4096, 56,
       {Keep(56, 100), Keep(156, 100), Keep(256, 100), Finish()},
       {"begin", "copy 0+56", "write 300", "commit"}, 356},
      {"a gap: the run before it goes out first", true, 4096, 56,
       {Keep(56, 100), Keep(1000, 100), Finish()},
       {"begin", "copy 0+56", "write 100", "write 100", "commit"}, 256},
      {"a large frame takes the bytes ahead to 8 MiB of the copy", true,
       32 * kMiB, 56,
       {Keep(56, 100000), Keep(100056, 100000), Passed(300000), Finish()},
       {"begin", "copy 0+56", "copy 56+8388552", "take back 8188552",
        "commit"},
       200056},
      {"a sink that cannot give back gets no bytes ahead", false, 32 * kMiB,
       56, {Keep(56, 100000), Keep(100056, 100000), Finish()},
       {"begin", "copy 0+56", "copy 56+100000", "copy 100056+100000",
        "commit"},
       200056},
      {"a frame past the bytes ahead takes the next ones in one request",
       true, 32 * kMiB, 56, chain,
       {"begin", "copy 0+56", "copy 56+8388552", "copy 8388608+8388608",
        "take back 7777160", "commit"},
       9000056},
      {"a frame elsewhere gives the bytes ahead back first", true, 32 * kMiB,
       56, {Keep(56, 100000), Keep(150000, 100000), Finish()},
       {"begin", "copy 0+56", "copy 56+8388552", "take back 8288552",
        "copy 150000+8288552", "take back 8188552", "commit"},
       200056},
      {"the bytes ahead end at the end of the source", true, 300000, 56,
       {Keep(56, 100000), Finish()},
       {"begin", "copy 0+56", "copy 56+299944", "take back 199944", "commit"},
       100056},
      {"a run longer than 64 MiB goes out in pieces", false, 200 * kMiB,
       150 * kMiB, {Finish()},
       {"begin", "copy 0+67108864", "copy 67108864+67108864",
        "copy 134217728+23068672", "commit"},
       150 * kMiB},
  };
  // clang-format on
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSource(c.source_size);
    RecordingSink sink(c.can_take_back);
    KeptBytes kept(sink, source_, c.source_size, *view_, nullptr);
    EXPECT_TRUE(Play(kept, c.prefix_end, c.steps));
    EXPECT_EQ(sink.requests, c.requests);
    EXPECT_EQ(kept.kept_bytes(), c.kept_bytes);
    EXPECT_EQ(kept.fresh_header(), c.prefix_end < kFragmentHeaderSize);
  }
}

// With a copy thread the runs of small frames are copied, not written: in
// ranges merged while they follow one another, cut at gaps and at the
// copy's MiB boundaries; a large frame, and all but the kept runs, stay on
// the salvage's thread.  A sink that takes no ranges behind is written as
// on one thread.
TEST_F(KeptBytesTest, RequestsWithTheCopyThread) {
  ASSERT_EQ(behind_.Start(), 0);
  std::vector<Step> small_run;
  for (uint64_t at = 56; at < 56 + 2100 * 1000; at += 1000)
    small_run.push_back(Keep(at, 1000));
  small_run.push_back(Finish());
  struct Case {
    const char* name;
    bool copies_behind;
    uint64_t source_size;
    std::vector<Step> steps;
    std::vector<std::string> requests;
  };
  // clang-format off
  const Case cases[] = {
      {"small frames back to back: one range", true, 4096,
       {Keep(56, 100), Keep(156, 100), Keep(256, 100), Finish()},
       {"begin", "copy 0+56", "copy 56+300", "commit"}},
      {"a gap ends a range", true, 4096,
       {Keep(56, 100), Keep(1000, 100), Finish()},
       {"begin", "copy 0+56", "copy 56+100", "copy 1000+100", "commit"}},
      {"a long run is cut at the copy's MiB boundaries", true, 4 * kMiB,
       small_run,
       {"begin", "copy 0+56", "copy 56+1048520", "copy 1048576+1048576",
        "copy 2097152+2904", "commit"}},
      {"a large frame goes out on the salvage's thread, with bytes ahead",
       true, 32 * kMiB,
       {Keep(56, 100), Keep(156, 100000), Passed(200000), Finish()},
       {"begin", "copy 0+56", "copy 56+100", "copy 156+8388452",
        "take back 8288452", "commit"}},
      {"a sink that takes no ranges behind is written from the view", false,
       4096, {Keep(56, 100), Keep(156, 100), Finish()},
       {"begin", "copy 0+56", "write 200", "commit"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSource(c.source_size);
    RecordingSink sink(true, c.copies_behind);
    {
      KeptBytes kept(sink, source_, c.source_size, *view_, nullptr, &behind_);
      EXPECT_TRUE(Play(kept, 56, c.steps)) << kept.stop().error;
    }
    EXPECT_EQ(sink.requests, c.requests);
  }
}

// Where the sink's copies turn out to go through memory, the copy thread
// finishes what it took and takes no more: the rest of the file goes out
// on the salvage's thread as on one thread (here copied, as the view no
// longer holds the whole run).  (A large frame between the runs makes
// the salvage wait for the copy thread, so the case does not hang on
// which thread is quicker.)
TEST_F(KeptBytesTest, CopiesThroughMemoryGoOnWithoutTheCopyThread) {
  ASSERT_EQ(behind_.Start(), 0);
  OpenSource(kMiB);
  RecordingSink sink(false, true);
  sink.copies_in_system = 2;  // the prefix, and the copy thread's first
  {
    KeptBytes kept(sink, source_, kMiB, *view_, nullptr, &behind_);
    EXPECT_TRUE(Play(kept, 56,
                     {Keep(56, 1000), Keep(1056, 1000), Keep(2056, 100000),
                      Keep(102056, 1000), Keep(103056, 1000), Finish()}));
  }
  EXPECT_EQ(sink.requests,
            (std::vector<std::string>{"begin", "copy 0+56", "copy 56+2000",
                                      "copy 2056+100000", "copy 102056+2000",
                                      "commit"}));
  EXPECT_EQ(sink.copies_behind_made, 1);
}

// A request of the copy thread that fails ends the copy as the same
// failure on one thread would; the copy is never put in place.
TEST_F(KeptBytesTest, CopyThreadFailuresTellWhy) {
  ASSERT_EQ(behind_.Start(), 0);
  struct Case {
    const char* name;
    bool source_side;
    bool drop;
    KeptFailure failure;
    int error;
  };
  const Case cases[] = {
      {"the copy cannot be written", false, false, KeptFailure::kWrite, 28},
      {"the source cannot be read", true, false, KeptFailure::kReadSource, 5},
      {"the owner drops the file", false, true, KeptFailure::kAbandoned, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSource(kMiB);
    RecordingSink sink(true, true);
    sink.fail_copy_at = c.drop ? 0 : 50;
    sink.copy_error = c.source_side ? 5 : 28;
    sink.copy_source_side = c.source_side;
    std::atomic<bool> drop{false};
    KeptBytes kept(sink, source_, kMiB, *view_, &drop, &behind_);
    uint8_t header[kFragmentHeaderSize] = {};
    // A fresh header (a write on this thread), then small frames.
    ASSERT_TRUE(kept.Begin(0644, 0, header));
    ASSERT_TRUE(kept.Keep(56, 100));
    ASSERT_TRUE(kept.Keep(156, 100));
    drop = c.drop;
    EXPECT_FALSE(kept.Finish());
    EXPECT_EQ(kept.stop().failure, c.failure);
    EXPECT_EQ(kept.stop().error, c.error);
    EXPECT_EQ(std::count(sink.requests.begin(), sink.requests.end(),
                         std::string("commit")),
              0);
  }
}

// A failure among the bytes copied ahead fails no file: they go back, the
// kept bytes that did not go out are copied alone, and nothing more is
// copied ahead.
TEST_F(KeptBytesTest, FailureAheadGivesBackAndCopiesTheKeptBytesAlone) {
  struct Case {
    const char* name;
    uint64_t fail_at;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"past the kept bytes",
       200000,
       {"begin", "copy 0+56", "copy 56+8388552", "take back 100000",
        "copy 100056+100000", "commit"}},
      {"inside the kept bytes",
       50000,
       {"begin", "copy 0+56", "copy 56+8388552", "copy 50056+50000",
        "copy 100056+100000", "commit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSource(32 * kMiB);
    RecordingSink sink(true);
    sink.fail_copy_at = c.fail_at;
    KeptBytes kept(sink, source_, 32 * kMiB, *view_, nullptr);
    EXPECT_TRUE(
        Play(kept, 56, {Keep(56, 100000), Keep(100056, 100000), Finish()}));
    EXPECT_EQ(sink.requests, c.requests);
    EXPECT_EQ(kept.stop().failure, KeptFailure::kNone);
  }
}

// Each way the copy can end early, told by stop().
TEST_F(KeptBytesTest, FailuresTellWhy) {
  struct Case {
    const char* name;
    std::function<void(RecordingSink&, std::atomic<bool>&)> arrange;
    KeptFailure failure;
    int error;
  };
  const Case cases[] = {
      {"the copy cannot be made",
       [](RecordingSink& s, std::atomic<bool>&) { s.begin_error = 13; },
       KeptFailure::kCreate, 13},
      {"the copy cannot be written",
       [](RecordingSink& s, std::atomic<bool>&) { s.write_error = 28; },
       KeptFailure::kWrite, 28},
      {"the source cannot be read",
       [](RecordingSink& s, std::atomic<bool>&) {
         s.fail_copy_at = 10;
         s.copy_error = 5;
         s.copy_source_side = true;
       },
       KeptFailure::kReadSource, 5},
      {"the owner drops the file",
       [](RecordingSink&, std::atomic<bool>& drop) { drop = true; },
       KeptFailure::kAbandoned, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSource(kMiB);
    RecordingSink sink(false);
    std::atomic<bool> drop{false};
    c.arrange(sink, drop);
    KeptBytes kept(sink, source_, kMiB, *view_, &drop);
    // A fresh header (a write), then a large frame (a copy).
    EXPECT_FALSE(Play(kept, 0, {Keep(56, 100000), Finish()}))
        << testing::PrintToString(sink.requests);
    EXPECT_EQ(kept.stop().failure, c.failure);
    EXPECT_EQ(kept.stop().error, c.error);
    EXPECT_EQ(std::count(sink.requests.begin(), sink.requests.end(),
                         std::string("commit")),
              0);
  }
}

}  // namespace
}  // namespace frg::test
