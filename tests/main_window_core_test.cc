// The main window's decisions, MainWindowCore, seen through a fake window:
// the refused and the successful start, the progress rule, the end of a
// run (the window as it stands when the log opens or a message shows, and
// what the message says), the stop with its confirmation, a run that ends
// while a box is open, the window closed during a run, and browsing into a
// folder box.
//
// The same suite runs in the Linux build and, under Wine, in the Windows
// build, since both windows leave every decision to the core.  Most cases
// play the job with a ScriptedWorker; one runs a real job on a small tree.
#include "ui/main_window_core.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "recovery/repair/file_salvage.h"
#include "recovery/repair/repair_roots.h"
#include "ui/end_of_run.h"
#include "tests/fragment_builder.h"
#include "tests/refusal_cases.h"
#include "tests/test_support.h"
#include "tests/ui/scripted_worker.h"
#include "recovery/job/failure_text.h"
#include "recovery/job/refusals.h"

namespace frg::test {
namespace {

// A window without controls: it keeps what the core sets and answers the
// boxes as the test says.
class FakeView final : public MainWindowView {
 public:
  std::string FolderText(FolderBox box) override { return text[Index(box)]; }
  void SetFolderText(FolderBox box, const std::string& value) override {
    text[Index(box)] = value;
  }
  void SetFolderBoxEnabled(FolderBox box, bool enabled) override {
    box_enabled[Index(box)] = enabled;
  }
  void SetButton3Text(const std::string& value) override { button3 = value; }
  void SetButton3Enabled(bool enabled) override { button3_enabled = enabled; }
  void SetProgress(int position) override { progress = position; }
  void StopTimer() override { timer_running = false; }
  void Close() override { ++closes; }
  void ShowMessage(const std::string& value) override {
    at_boxes.push_back(State());
    messages.push_back(value);
  }
  bool AskYesNo(const std::string& caption, const std::string& value) override {
    questions.push_back(caption + " | " + value);
    if (while_box_open) while_box_open();
    return answer_yes;
  }
  bool OpenWithDesktop(const std::string& path) override {
    at_boxes.push_back(State());
    opened.push_back(path);
    return desktop_opens;
  }
  std::string ChooseFolder() override {
    ++dialogs;
    if (while_box_open) while_box_open();
    return folder_taken;
  }

  std::array<std::string, 2> text;
  std::array<bool, 2> box_enabled = {true, true};
  std::string button3 = "Start";
  bool button3_enabled = true;
  int progress = 0;
  bool timer_running = true;
  int closes = 0;
  std::vector<std::string> messages, questions, opened;
  // The window as it stood when each message showed and when the log was
  // handed to the desktop, in order.
  std::vector<std::string> at_boxes;

  bool answer_yes = false;
  bool desktop_opens = true;
  std::string folder_taken;  // what the folder dialog gives
  int dialogs = 0;
  // Runs while a modal box or dialog is open, as a timer tick would.
  std::function<void()> while_box_open;

  // Button3 and the bar: "Start, enabled, bar 0".
  std::string State() const {
    return button3 + (button3_enabled ? ", enabled" : ", disabled") + ", bar " +
           std::to_string(progress);
  }

 private:
  static size_t Index(FolderBox box) {
    return box == FolderBox::kSource ? 0 : 1;
  }
};

// Another writer that holds the log, which keeps a job from opening it.
class HeldLog {
 public:
  explicit HeldLog(const std::string& path) {
#ifdef _WIN32
    handle_ = CreateFileW(FsPath(path).wstring().c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    held_ = handle_ != INVALID_HANDLE_VALUE;
#else
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
  }
  ~HeldLog() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) close(fd_);
#endif
  }
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;
  bool held() const { return held_; }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

class MainWindowCoreTest : public ::testing::Test {
 protected:
  MainWindowCoreTest() { MakeRefusalTree(tmp_.path()); }

  // `relative` below the test's folder; "" stays "".
  std::string At(const std::string& relative) const {
    return relative.empty() ? "" : tmp_.path() + NativePath(relative);
  }
  std::unique_ptr<MainWindowCore> MakeCore() {
    std::shared_ptr<WorkerProbe> probe = probe_;
    return MakeCore([probe]() -> std::unique_ptr<TWorkThread> {
      ++probe->created;
      return std::make_unique<ScriptedWorker>(probe);
    });
  }
  std::unique_ptr<MainWindowCore> MakeCore(WorkerFactory make_worker) {
    return std::make_unique<MainWindowCore>(&view_, std::move(make_worker));
  }
  // A core whose runs are real jobs; *worker gets the one it makes.
  std::unique_ptr<MainWindowCore> MakeRealCore(TWorkThread** worker) {
    return MakeCore([worker]() -> std::unique_ptr<TWorkThread> {
      auto made = std::make_unique<TWorkThread>();
      *worker = made.get();
      return made;
    });
  }
  // A core with a started scripted run from src to dst.
  std::unique_ptr<MainWindowCore> StartRun() {
    auto core = MakeCore();
    view_.text[0] = At("src");
    view_.text[1] = At("dst");
    core->Button3Click();
    EXPECT_TRUE(core->Running());
    return core;
  }
  void ExpectIdle(const std::string& source, const std::string& dest) {
    EXPECT_EQ(view_.button3, "Start");
    EXPECT_TRUE(view_.button3_enabled);
    EXPECT_EQ(view_.progress, 0);
    EXPECT_TRUE(view_.box_enabled[0]);
    EXPECT_TRUE(view_.box_enabled[1]);
    EXPECT_EQ(view_.text[0], source);
    EXPECT_EQ(view_.text[1], dest);
    EXPECT_EQ(view_.closes, 0);
  }

  TempDir tmp_;
  FakeView view_;
  std::shared_ptr<WorkerProbe> probe_ = std::make_shared<WorkerProbe>();
};

// ---------------------------------------------------------------------------
// Start

TEST_F(MainWindowCoreTest, RefusedStartsLeaveTheWindowIdle) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    view_ = FakeView();
    auto core = MakeCore();
    view_.text[0] = At(c.source);
    view_.text[1] = At(c.dest);
    core->Button3Click();
    EXPECT_EQ(view_.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(core->Worker(), nullptr);
    EXPECT_FALSE(core->Running());
    ExpectIdle(At(c.source), At(c.dest));
  }
  EXPECT_EQ(probe_->created, 0);
  EXPECT_FALSE(PathExists(At("dst/RecoveryLog.txt")));
}

TEST_F(MainWindowCoreTest, NoWorkerMeansNoStart) {
  struct Case {
    const char* name;
    WorkerFactory make_worker;
    const char* message;
  };
  std::shared_ptr<WorkerProbe> refusing = std::make_shared<WorkerProbe>();
  refusing->lists_missing = true;
  const Case cases[] = {
      {"creation throws bad_alloc",
       []() -> std::unique_ptr<TWorkThread> { throw std::bad_alloc(); },
       kMsgNoMemory},
      {"creation gives no worker",
       []() -> std::unique_ptr<TWorkThread> { return nullptr; }, kMsgNoMemory},
      {"the worker cannot take the job",
       [refusing]() -> std::unique_ptr<TWorkThread> {
         return std::make_unique<ScriptedWorker>(refusing);
       },
       kMsgNoResources},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = FakeView();
    auto core = MakeCore(c.make_worker);
    view_.text[0] = At("src");
    view_.text[1] = At("dst");
    core->Button3Click();
    EXPECT_EQ(view_.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(core->Worker(), nullptr);
    ExpectIdle(At("src"), At("dst"));
    core->Timer1Timer();  // no worker: a tick does nothing
    EXPECT_EQ(view_.progress, 0);
  }
  EXPECT_TRUE(refusing->destroyed);
  EXPECT_FALSE(refusing->execute_returned);  // never started
  EXPECT_FALSE(PathExists(At("dst/RecoveryLog.txt")));
}

TEST_F(MainWindowCoreTest, DestinationInUseOrWithoutAPlaceForTheLog) {
  // Another run holds the destination; something that is no regular file
  // stands where the log goes.  Either way the window stays idle and
  // nothing is written.
  {
    plat::FolderLock other_run;
    ASSERT_EQ(other_run.Hold(At("dst")), 0);
    auto core = MakeCore();
    view_.text[0] = At("src");
    view_.text[1] = At("dst");
    core->Button3Click();
    EXPECT_EQ(view_.messages, std::vector<std::string>{kMsgDestinationBusy});
    EXPECT_EQ(core->Worker(), nullptr);
    ExpectIdle(At("src"), At("dst"));
  }
  ASSERT_EQ(plat::CreateFolders(At("dst/RecoveryLog.txt")), 0);
  view_ = FakeView();
  auto core = MakeCore();
  view_.text[0] = At("src");
  view_.text[1] = At("dst");
  core->Button3Click();
  EXPECT_EQ(view_.messages, std::vector<std::string>{
                                std::string(kMsgLogNotAFile) + "\n" +
                                At("dst/RecoveryLog.txt") + " is a folder"});
  EXPECT_EQ(core->Worker(), nullptr);
  ExpectIdle(At("src"), At("dst"));
  EXPECT_EQ(probe_->created, 1);  // only for the run that found dst held
}

TEST_F(MainWindowCoreTest, StartRunsTheJobOnCompletedRoots) {
  const char* const spellings[][2] = {{"src", "dst"}, {"src/", "dst/"}};
  for (const auto& spelled : spellings) {
    SCOPED_TRACE(spelled[0]);
    view_ = FakeView();
    auto core = MakeCore();
    view_.text[0] = At(spelled[0]);
    view_.text[1] = At(spelled[1]);
    core->Button3Click();
    ASSERT_NE(probe_->worker, nullptr);
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(probe_->worker->SourceRoot(), At("src/"));
    EXPECT_EQ(probe_->worker->DestRoot(), At("dst/"));
    EXPECT_TRUE(PathExists(At("dst/RecoveryLog.txt")));
    EXPECT_EQ(view_.button3, "Stop");
    EXPECT_EQ(view_.progress, 10);
    EXPECT_FALSE(view_.box_enabled[0]);
    EXPECT_FALSE(view_.box_enabled[1]);
    EXPECT_EQ(view_.text[0], At(spelled[0]));  // the boxes are not completed
    EXPECT_EQ(view_.closes, 0);
  }
}

// ---------------------------------------------------------------------------
// Progress and the end of a run

TEST_F(MainWindowCoreTest, ProgressOnEachTick) {
  struct Case {
    int32_t found, processed;
    int position;
  };
  const Case cases[] = {
      {0, 0, 10},
      {3, 1, 33},
      {3, 2, 66},
      {1000, 1, 10},
      {7, 0, 10},
      {5, 5, 100},
      {2000000000, 1999999999, 99},  // the product needs more than 32 bits
  };
  auto core = StartRun();
  ASSERT_NE(probe_->worker, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.processed) + " of " +
                 std::to_string(c.found));
    view_.progress = 10;
    probe_->worker->SetCounts(c.found, c.processed);
    core->Timer1Timer();
    EXPECT_EQ(view_.progress, c.position);
  }
  // Nothing found yet: the bar is left as it stands, not merely held at 10.
  view_.progress = 42;
  probe_->worker->SetCounts(0, 0);
  core->Timer1Timer();
  EXPECT_EQ(view_.progress, 42);
  EXPECT_EQ(view_.button3, "Stop");
  EXPECT_TRUE(view_.opened.empty());
  EXPECT_EQ(view_.closes, 0);
}

TEST_F(MainWindowCoreTest, EndOfRunOpensTheLogOrSaysWhyNot) {
  struct Case {
    const char* name;
    const char* log_state;  // "kept", "removed" or "blocked"
    bool desktop_opens;
    bool handed_to_desktop;
    const char* message_says;  // "" for no message
  };
  const Case cases[] = {
      {"log handed to the desktop", "kept", true, true, ""},
      {"no application for the log", "kept", false, true,
       "No application could open the log"},
      {"log gone since", "removed", true, false, "The log is missing"},
      {"log never written", "blocked", true, false, "No log was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // The worker holds its log open until it goes, and Windows removes no
    // open file: the log cannot be gone at the end of a run there.
    if (std::string(c.log_state) == "removed") continue;
#endif
    TempDir tmp;
    ASSERT_EQ(plat::CreateFolders(tmp.path() + "src"), 0);
    ASSERT_EQ(plat::CreateFolders(tmp.path() + "dst"), 0);
    const std::string log = tmp.path() + NativePath("dst/RecoveryLog.txt");
    std::unique_ptr<HeldLog> holder;
    if (std::string(c.log_state) == "blocked") {
      holder = std::make_unique<HeldLog>(log);
      ASSERT_TRUE(holder->held());
    }
    view_ = FakeView();
    view_.desktop_opens = c.desktop_opens;
    auto probe = std::make_shared<WorkerProbe>();
    probe->ends_by_itself = true;
    auto core = MakeCore([probe]() -> std::unique_ptr<TWorkThread> {
      return std::make_unique<ScriptedWorker>(probe);
    });
    view_.text[0] = tmp.path() + "src";
    view_.text[1] = tmp.path() + "dst";
    core->Button3Click();
    ASSERT_NE(probe->worker, nullptr);
    probe->worker->SetCounts(7, 7);
    probe->worker->WaitFor();
    if (std::string(c.log_state) == "removed") {
      ASSERT_TRUE(std::filesystem::remove(FsPath(log)));
    }

    core->Timer1Timer();
    core->Timer1Timer();  // a tick still due changes nothing

    EXPECT_EQ(view_.opened, c.handed_to_desktop ? std::vector<std::string>{log}
                                                : std::vector<std::string>{});
    if (*c.message_says == '\0') {
      EXPECT_TRUE(view_.messages.empty());
    } else {
      // Where the log is, or why there is none, and the counts.
      ASSERT_EQ(view_.messages.size(), 1u);
      const std::string& message = view_.messages.front();
      EXPECT_NE(message.find(c.message_says), std::string::npos) << message;
      EXPECT_NE(message.find(log), std::string::npos) << message;
      EXPECT_NE(message.find("Fragment files found: 7, taken up: 7"),
                std::string::npos)
          << message;
    }
    // Before the log opens or a message shows, the window shows the run as
    // over: the whole bar, and no "Stop" to press.
    for (const std::string& state : view_.at_boxes)
      EXPECT_EQ(state, "Start, disabled, bar 100");
    EXPECT_EQ(view_.at_boxes.size(),
              view_.opened.size() + view_.messages.size());
    EXPECT_EQ(view_.closes, 1);
    EXPECT_FALSE(view_.timer_running);
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_FALSE(probe->destroyed);  // left to FormDestroy
    core.reset();
    EXPECT_TRUE(probe->destroyed);
    EXPECT_FALSE(probe->stop_seen);
  }
}

// The bar at the end of a run shows the share that the run reached, as a
// tick would, and the whole bar when every file found was taken up, also
// when the last tick saw less or none was found.
TEST_F(MainWindowCoreTest, EndOfRunShowsTheShareReached) {
  struct Case {
    int32_t found, processed;
    int position;
  };
  const Case cases[] = {
      {7, 7, 100}, {0, 0, 100}, {3, 1, 33}, {3, 2, 66}, {1000, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.processed) + " of " +
                 std::to_string(c.found));
    view_ = FakeView();
    view_.desktop_opens = false;  // so that a message shows
    probe_ = std::make_shared<WorkerProbe>();
    probe_->ends_by_itself = true;
    auto core = StartRun();
    ASSERT_NE(probe_->worker, nullptr);
    probe_->worker->WaitFor();
    probe_->worker->SetCounts(c.found, c.processed);
    core->Timer1Timer();
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.at_boxes,
              (std::vector<std::string>{
                  "Start, disabled, bar " + std::to_string(c.position),
                  "Start, disabled, bar " + std::to_string(c.position)}));
    EXPECT_FALSE(view_.box_enabled[0]);
    EXPECT_EQ(view_.closes, 1);
  }
}

TEST(EndOfRunMessage, GivesTheSystemsReasons) {
  struct Case {
    const char* name;
    LogNotShown why;
    // The job's outcome: what became of the log and why, the files not
    // recovered, the folders not searched, and the codes behind them.
    bool log_opened, log_written;
    int log_error;
    int32_t failed, folders_not_searched;
    std::vector<std::pair<int, int32_t>> errors;
    std::vector<std::string> says, never_says;
  };
  const std::string log = "/out/RecoveryLog.txt";
  const Case cases[] = {
      // clang-format off
      {"log not opened, one copy not written",
       LogNotShown::kNotWritten, false, false, 13, 1, 0, {{28, 1}},
       {"No log was written: " + log + " could not be opened (" +
            plat::ErrorCodeAndText(13) + ").",
        "not recovered: 1",
        "Reasons:\n  error " + FailureCodeAndText(28) + " (1 time)"},
       {"A line of it could not be written"}},
      {"a file that shrank and a folder not searched",
       LogNotShown::kNoOpener, true, true, 0, 2, 1, {{0, 2}, {13, 1}},
       {"It is here:\n" + log,
        "  error " + FailureCodeAndText(0) + " (2 times)",
        "  error " + FailureCodeAndText(13) + " (1 time)"},
       {"could not be written"}},
      {"failures without a system error",
       LogNotShown::kNoOpener, true, true, 0, 3, 0, {{5, 1}},
       {"  error " + FailureCodeAndText(5) + " (1 time)",
        "  no system error (a file too small, or no memory for it) "
        "(2 times)"},
       {}},
      {"log gone, and a line of it was not written",
       LogNotShown::kMissing, true, false, 28, 0, 0, {},
       {"The log is missing: " + log + "\nA line of it could not be written (" +
        plat::ErrorCodeAndText(28) + ")."},
       {"Reasons:"}},
      {"log opened by the desktop but incomplete",
       LogNotShown::kIncomplete, true, false, 28, 0, 0, {},
       {"The log is incomplete: a line could not be written (" +
        plat::ErrorCodeAndText(28) + ").\n" + log},
       {"A line of it", "Reasons:"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepairOutcome outcome;
    outcome.completed = true;
    outcome.log_opened = c.log_opened;
    outcome.log_written = c.log_written;
    outcome.log_error = c.log_error;
    outcome.failed = c.failed;
    outcome.folders_not_searched = c.folders_not_searched;
    outcome.errors.insert(c.errors.begin(), c.errors.end());
    const std::string message = EndOfRunMessage(c.why, log, outcome, 9, 9);
    EXPECT_EQ(message.rfind("The recovery has ended.\n\n", 0), 0u) << message;
    for (const std::string& text : c.says)
      EXPECT_NE(message.find(text), std::string::npos) << text << "\n---\n"
                                                       << message;
    for (const std::string& text : c.never_says)
      EXPECT_EQ(message.find(text), std::string::npos) << text << "\n---\n"
                                                       << message;
  }
}

// A real run whose log another writer holds and whose one repaired copy
// cannot be made (a file stands where its folder must go): the message
// says why there is no log and why the file was not recovered, in the
// system's words.
TEST_F(MainWindowCoreTest, RealRunWithoutALogSaysWhyAFileFailed) {
  WriteBytes(At("src/sub/A.FRG"),
             Concat({Filler(56), ShortFrame(2000), Filler(10)}));
  WriteText(At("dst/sub"), "a file where the copy's folder goes\n");
  HeldLog holder(At("dst/RecoveryLog.txt"));
  ASSERT_TRUE(holder.held());
  TWorkThread* worker = nullptr;
  auto core = MakeRealCore(&worker);
  view_.text[0] = At("src");
  view_.text[1] = At("dst");
  core->Button3Click();
  ASSERT_NE(worker, nullptr);
  worker->WaitFor();
  const RepairOutcome outcome = worker->GetOutcome();
  ASSERT_EQ(outcome.failed, 1);
  ASSERT_EQ(outcome.errors.size(), 1u);

  core->Timer1Timer();

  ASSERT_EQ(view_.messages.size(), 1u);
  const std::string& message = view_.messages.front();
  EXPECT_NE(message.find("No log was written: " + At("dst/RecoveryLog.txt") +
                         " could not be opened (" +
                         plat::ErrorCodeAndText(outcome.log_error) + ")"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("not recovered: 1"), std::string::npos) << message;
  EXPECT_NE(message.find("  error " +
                         FailureCodeAndText(outcome.errors.begin()->first) +
                         " (1 time)"),
            std::string::npos)
      << message;
  EXPECT_EQ(view_.at_boxes,
            std::vector<std::string>{"Start, disabled, bar 100"});
  EXPECT_TRUE(view_.opened.empty());
  EXPECT_EQ(view_.closes, 1);
}

TEST_F(MainWindowCoreTest, RealJobEndsAndItsLogIsOpened) {
  WriteText(At("src/sub/A.FRG"), std::string(200, 'x'));  // no header, frames
  TWorkThread* worker = nullptr;
  auto core = MakeRealCore(&worker);
  view_.text[0] = At("src");
  view_.text[1] = At("dst");
  core->Button3Click();
  ASSERT_NE(worker, nullptr);
  worker->WaitFor();
  EXPECT_EQ(worker->GetFoundCount(), 1);

  core->Timer1Timer();

  EXPECT_EQ(view_.opened, std::vector<std::string>{At("dst/RecoveryLog.txt")});
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(view_.closes, 1);
  const std::string log = ReadText(At("dst/RecoveryLog.txt"));
  EXPECT_NE(log.find("Recovery completed"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Stopping and closing

TEST_F(MainWindowCoreTest, StopAsksFirst) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes: stopped and closed" : "No: the run goes on");
    view_ = FakeView();
    probe_ = std::make_shared<WorkerProbe>();
    auto core = StartRun();
    view_.answer_yes = yes;
    core->Button3Click();

    EXPECT_EQ(view_.questions,
              std::vector<std::string>{
                  "Abort Dialog | Do you really wont sopping recovery?"});
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_TRUE(view_.opened.empty());  // the log is never opened here
    if (!yes) {
      EXPECT_EQ(view_.button3, "Stop");
      EXPECT_TRUE(view_.button3_enabled);
      EXPECT_FALSE(view_.box_enabled[0]);
      ASSERT_NE(probe_->worker, nullptr);
      EXPECT_FALSE(probe_->worker->StopWasRequested());
      EXPECT_EQ(view_.closes, 0);
      continue;
    }
    // The window goes at once; the worker, asked to stop, is awaited when
    // the window is destroyed.
    EXPECT_FALSE(view_.button3_enabled);
    EXPECT_EQ(view_.closes, 1);
    ASSERT_NE(probe_->worker, nullptr);
    EXPECT_TRUE(probe_->worker->StopWasRequested());
    core->Timer1Timer();  // the run is over: nothing to open
    EXPECT_TRUE(view_.opened.empty());
    core.reset();
    EXPECT_TRUE(probe_->stop_seen);
    EXPECT_TRUE(probe_->destroyed);
    EXPECT_TRUE(probe_->ended_before_destroyed);
  }
}

// The timer ticks on while the confirmation box is open; a run that ends
// meanwhile opens its log and closes the window, and the answer given
// afterwards stops nothing and closes nothing a second time.
TEST_F(MainWindowCoreTest, RunEndsWhileTheConfirmationIsOpen) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "answered Yes" : "answered No");
    view_ = FakeView();
    probe_ = std::make_shared<WorkerProbe>();
    probe_->ends_by_itself = true;
    auto core = StartRun();
    view_.answer_yes = yes;
    view_.while_box_open = [&] {
      probe_->worker->WaitFor();
      core->Timer1Timer();
    };
    core->Button3Click();

    EXPECT_EQ(view_.questions.size(), 1u);
    EXPECT_EQ(view_.opened,
              std::vector<std::string>{At("dst/RecoveryLog.txt")});
    EXPECT_EQ(view_.closes, 1);
    EXPECT_EQ(view_.State(), "Start, disabled, bar 100");  // as the end left it
    EXPECT_FALSE(probe_->stop_seen);
    EXPECT_FALSE(probe_->destroyed);  // left to FormDestroy
  }
}

TEST_F(MainWindowCoreTest, WindowGoneDuringARunStopsTheWorker) {
  auto core = StartRun();
  core.reset();  // the close box: the program's way out
  EXPECT_TRUE(probe_->stop_seen);
  EXPECT_TRUE(probe_->ended_before_destroyed);
  EXPECT_TRUE(probe_->destroyed);
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_TRUE(view_.opened.empty());
  EXPECT_EQ(view_.closes, 0);
}

// ---------------------------------------------------------------------------
// Browsing

TEST_F(MainWindowCoreTest, BrowseReplacesTheBoxOnlyWithAFolderTaken) {
  struct Case {
    int button;
    bool taken, running;
  };
  const Case cases[] = {
      {1, true, false},  {2, true, false}, {1, false, false},
      {2, false, false}, {1, true, true},  {2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Button" + std::to_string(c.button) +
                 (c.taken ? ", taken" : ", cancelled") +
                 (c.running ? ", during a run" : ""));
    view_ = FakeView();
    probe_ = std::make_shared<WorkerProbe>();
    auto core = c.running ? StartRun() : MakeCore();
    view_.text[0] = At("src");
    view_.text[1] = At("dst");
    view_.folder_taken = c.taken ? At("src/sub") : "";
    if (c.button == 1)
      core->Button1Click();
    else
      core->Button2Click();
    const int box = c.button - 1;
    EXPECT_EQ(view_.dialogs, 1);
    const std::string before = At(c.button == 1 ? "src" : "dst");
    // During a run the box keeps showing the run's folder.
    EXPECT_EQ(view_.text[box], c.taken && !c.running ? At("src/sub") : before);
    EXPECT_EQ(view_.box_enabled[box], !c.running);
    if (c.running) {  // the job keeps the folders it was given
      ASSERT_NE(probe_->worker, nullptr);
      EXPECT_EQ(probe_->worker->SourceRoot(), At("src/"));
      EXPECT_EQ(probe_->worker->DestRoot(), At("dst/"));
    }
  }
}

// A folder picked during a run does not show in its box: until its end,
// and at its end, the window shows the folders that the run took (the
// picked one was not repaired).
TEST_F(MainWindowCoreTest, TheEndOfARunNamesItsOwnFolders) {
  for (const int button : {1, 2}) {
    SCOPED_TRACE("Button" + std::to_string(button));
    view_ = FakeView();
    probe_ = std::make_shared<WorkerProbe>();
    auto core = StartRun();
    view_.folder_taken = At("other");
    if (button == 1)
      core->Button1Click();
    else
      core->Button2Click();
    EXPECT_EQ(view_.text[0], At("src"));
    EXPECT_EQ(view_.text[1], At("dst"));
    probe_->ends_by_itself = true;
    probe_->worker->WaitFor();
    core->Timer1Timer();
    ASSERT_EQ(view_.opened.size(), 1u);
    EXPECT_EQ(view_.text[0], At("src"));
    EXPECT_EQ(view_.text[1], At("dst"));
    EXPECT_EQ(view_.closes, 1);
  }
}

// A run that ends while the folder dialog is open closes the window; the
// folder taken afterwards goes nowhere.
TEST_F(MainWindowCoreTest, RunEndsWhileTheFolderDialogIsOpen) {
  probe_->ends_by_itself = true;
  auto core = StartRun();
  view_.folder_taken = At("src/sub");
  view_.while_box_open = [&] {
    probe_->worker->WaitFor();
    core->Timer1Timer();
  };
  core->Button1Click();
  EXPECT_EQ(view_.closes, 1);
  EXPECT_EQ(view_.opened, std::vector<std::string>{At("dst/RecoveryLog.txt")});
  EXPECT_EQ(view_.text[0], At("src"));
}

}  // namespace
}  // namespace frg::test
