// TForm1: the controls and their places, the start with its checks, the
// progress poll, the end of a run and the two ways of stopping a worker.
#include "ui/main_window.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "ui/end_of_run.h"
#include "recovery/job_roots.h"
#include "ui/select_dir_dialog.h"
#include "ui/window_font.h"

TForm1* Form1 = nullptr;

namespace {

const char kAbortCaption[] = "Abort Dialog";
const char kAbortQuestion[] = "Do you really wont sopping recovery?";
constexpr int kPollIntervalMs = 1000;
constexpr int kStartPosition = 10;  // the bar's position from the start on

// Paths cross between the edit boxes and the engine in the engine's
// encoding: the file system's own bytes on POSIX systems, UTF-8 on Windows
// (where the platform layer turns them into the system's UTF-16).
std::string ToEnginePath(const QString& text) {
#ifdef _WIN32
  return text.toUtf8().toStdString();
#else
  return QFile::encodeName(text).toStdString();
#endif
}

QString FromEnginePath(const std::string& path) {
#ifdef _WIN32
  return QString::fromUtf8(path.data(), qsizetype(path.size()));
#else
  return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

std::unique_ptr<frg::TWorkThread> MakeRealWorker() {
  return std::make_unique<frg::TWorkThread>();
}

// The share of files taken up, in percent, held between the start position
// and 100.  `found` is above 0.  The product is formed in 64 bits so that
// no count can overflow it.
int ProgressPosition(int32_t processed, int32_t found) {
  const int64_t percent = int64_t{processed} * 100 / found;
  return static_cast<int>(std::clamp<int64_t>(percent, kStartPosition, 100));
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : TForm1(std::make_shared<DesktopPrompts>(), MakeRealWorker, parent) {}

TForm1::TForm1(std::shared_ptr<UserPrompts> prompts, WorkerFactory make_worker,
               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      prompts_(std::move(prompts)),
      make_worker_(std::move(make_worker)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Recovery Morvane Archive Fragments"));
  setFont(WindowFont());
  setFixedSize(585, 223);  // the client area; the border is not sizeable
  move(211, 149);
  CreateControls();
  ConnectHandlers();
  FormCreate(this);
}

TForm1::~TForm1() { FormDestroy(this); }

void TForm1::CreateControls() {
  Label1 = new QLabel(QStringLiteral("Select source path:"), this);
  Label1->setGeometry(21, 17, 92, 13);
  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(120, 14, 419, 21);
  Button1 = new QPushButton(QStringLiteral("..."), this);
  Button1->setGeometry(545, 9, 33, 30);
  Label2 = new QLabel(QStringLiteral("Select destination path:"), this);
  Label2->setGeometry(7, 60, 111, 13);
  Edit2 = new QLineEdit(this);
  Edit2->setGeometry(120, 57, 419, 21);
  Button2 = new QPushButton(QStringLiteral("..."), this);
  Button2->setGeometry(545, 52, 33, 30);
  Button3 = new QPushButton(QStringLiteral("Start"), this);
  Button3->setGeometry(216, 136, 105, 41);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setGeometry(8, 192, 569, 25);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  Timer1 = new QTimer(this);
  Timer1->setInterval(kPollIntervalMs);

  Label1->setObjectName(QStringLiteral("Label1"));
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Label2->setObjectName(QStringLiteral("Label2"));
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Button2->setObjectName(QStringLiteral("Button2"));
  Button3->setObjectName(QStringLiteral("Button3"));
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  Timer1->setObjectName(QStringLiteral("Timer1"));

  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Edit2);
  setTabOrder(Edit2, Button2);
  setTabOrder(Button2, Button3);
}

void TForm1::ConnectHandlers() {
  connect(Button1, &QPushButton::clicked, this,
          [this] { Button1Click(Button1); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { Button2Click(Button2); });
  connect(Button3, &QPushButton::clicked, this,
          [this] { Button3Click(Button3); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
  Timer1->start();  // polls from creation to the end of the program
}

void TForm1::FormCreate(QObject* /*Sender*/) {
  FWorkThread.reset();
  FRunning = false;
}

void TForm1::FormDestroy(QObject* /*Sender*/) { StopAndDestroyWorker(); }

void TForm1::Button1Click(QObject* /*Sender*/) { BrowseInto(Edit1); }

void TForm1::Button2Click(QObject* /*Sender*/) { BrowseInto(Edit2); }

void TForm1::Button3Click(QObject* /*Sender*/) {
  if (FRunning)
    AskAndStop();
  else
    StartJob();
}

void TForm1::Timer1Timer(QObject* /*Sender*/) {
  if (!FWorkThread) return;
  if (FWorkThread->IsFinished())
    EndOfRun();
  else
    ShowProgress();
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  emit Closed();
}

// Checks the two folders, then creates, sets and starts the worker.  Every
// refusal leaves the window idle with the edit boxes as they were.
void TForm1::StartJob() {
  const frg::JobRoots roots = frg::CheckJobRoots(ToEnginePath(Edit1->text()),
                                                 ToEnginePath(Edit2->text()));
  if (!roots.ok) {
    prompts_->ShowMessage(QString::fromStdString(roots.refusal));
    return;
  }
  if (!CreateWorker(roots)) return;
  if (!FWorkThread->StartRecovery()) {
    // The system could not create the job's thread: nothing runs.
    FWorkThread.reset();
    prompts_->ShowMessage(QString::fromLatin1(frg::kMsgNoResources));
    return;
  }
  FRunning = true;
  Button3->setText(QStringLiteral("Stop"));
  ProgressBar1->setValue(kStartPosition);
  Edit1->setEnabled(false);
  Edit2->setEnabled(false);
}

// Sets FWorkThread to a worker that took the job, or reports why there is
// none and leaves FWorkThread empty.
bool TForm1::CreateWorker(const frg::JobRoots& roots) {
  try {
    FWorkThread = make_worker_();
  } catch (const std::bad_alloc&) {
    FWorkThread.reset();
  }
  if (!FWorkThread) {
    prompts_->ShowMessage(QString::fromLatin1(frg::kMsgNoMemory));
    return false;
  }
  if (FWorkThread->SetJob(roots.source, roots.dest) < 0) {
    FWorkThread.reset();
    prompts_->ShowMessage(QString::fromLatin1(frg::kMsgNoResources));
    return false;
  }
  return true;
}

// The stop: only a Yes stops the run, and then the program ends without
// opening the log.
void TForm1::AskAndStop() {
  if (!prompts_->AskYesNo(QString::fromLatin1(kAbortCaption),
                          QString::fromLatin1(kAbortQuestion)))
    return;
  FRunning = false;
  Button3->setEnabled(false);
  StopAndDestroyWorker();
  close();
}

// The worker has ended by itself: open its log and close.  When the log
// cannot be shown (none was written, it is gone, or the desktop has no
// application for it) a message says where it is or why there is none,
// with what became of the files, so the user never loses the run's
// result.  The worker itself is left to FormDestroy.  The poll stops here
// so that a tick still due before the program ends opens nothing twice.
void TForm1::EndOfRun() {
  Timer1->stop();
  const std::string log = FWorkThread->GetLogFileName();
  const frg::JobOutcome outcome = FWorkThread->GetOutcome();
  std::optional<frg::LogNotShown> not_shown;
  if (!outcome.log_opened)
    not_shown = frg::LogNotShown::kNotWritten;
  else if (log.empty() || !plat::FileExists(log))
    not_shown = frg::LogNotShown::kMissing;
  else if (!prompts_->OpenWithDesktop(FromEnginePath(log)))
    not_shown = frg::LogNotShown::kNoOpener;
  else if (!outcome.log_written)
    not_shown = frg::LogNotShown::kIncomplete;
  if (not_shown)
    prompts_->ShowMessage(FromEnginePath(frg::EndOfRunMessage(
        *not_shown, log, outcome, FWorkThread->GetFoundCount(),
        FWorkThread->GetProcessedCount())));
  close();
}

void TForm1::ShowProgress() {
  const int32_t found = FWorkThread->GetFoundCount();
  const int32_t processed = FWorkThread->GetProcessedCount();
  if (found <= 0) return;  // nothing found yet: the bar stays as it is
  ProgressBar1->setValue(ProgressPosition(processed, found));
}

// Asks a remaining worker to stop, waits for its thread and destroys it.
// Blocks this thread until the worker has finished the entry or the file
// in hand.
void TForm1::StopAndDestroyWorker() {
  if (!FWorkThread) return;
  FWorkThread->RequestStop();
  FWorkThread->WaitFor();
  FWorkThread.reset();
}

// A fresh folder dialog without an owner, shown modally; a folder taken
// with its open button replaces the text of `edit`, also while the edit
// box is disabled during a run.
void TForm1::BrowseInto(QLineEdit* edit) {
  QString chosen;
  {
    TfmSelectDir dialog;
    dialog.exec();
    chosen = dialog.GetSelectedDir();
  }
  if (!chosen.isEmpty()) edit->setText(chosen);
}
