// TForm1: the Qt controls and their places, the handlers that forward to
// the window's core, and the core's requests carried out with Qt.
#include "ui/qt/main_window.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "ui/qt/keep_on_screen.h"
#include "ui/qt/placed_widget.h"
#include "ui/qt/return_presses_button.h"
#include "ui/qt/select_dir_dialog.h"
#include "ui/qt/window_font.h"

TForm1* Form1 = nullptr;

namespace {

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

}  // namespace

TForm1::TForm1(QWidget* parent)
    : TForm1(std::make_shared<DesktopPrompts>(), MakeRealWorker, parent) {}

TForm1::TForm1(std::shared_ptr<UserPrompts> prompts, WorkerFactory make_worker,
               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      prompts_(std::move(prompts)) {
  setFont(WindowFont());
  PlaceWindow(this, frg::layout::Form1);
  KeepOnScreen(this);
  CreateControls();
  frg::MainWindowView* view = this;
  core_ = std::make_unique<frg::MainWindowCore>(view, std::move(make_worker));
  ConnectHandlers();
}

TForm1::~TForm1() { FormDestroy(this); }

void TForm1::CreateControls() {
  namespace layout = frg::layout;
  Label1 = Placed(new QLabel(LayoutText(layout::Label1), this), layout::Label1);
  Edit1 = Placed(new QLineEdit(this), layout::Edit1);
  Button1 = Placed(new QPushButton(LayoutText(layout::Button1), this),
                   layout::Button1);
  Label2 = Placed(new QLabel(LayoutText(layout::Label2), this), layout::Label2);
  Edit2 = Placed(new QLineEdit(this), layout::Edit2);
  Button2 = Placed(new QPushButton(LayoutText(layout::Button2), this),
                   layout::Button2);
  Button3 = Placed(new QPushButton(LayoutText(layout::Button3), this),
                   layout::Button3);
  ProgressBar1 = Placed(new QProgressBar(this), layout::ProgressBar1);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  Timer1 = new QTimer(this);
  Timer1->setInterval(frg::kPollIntervalMs);
  Timer1->setObjectName(QStringLiteral("Timer1"));

  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Edit2);
  setTabOrder(Edit2, Button2);
  setTabOrder(Button2, Button3);
  // Return presses the focused push button, as Space does.
  for (QPushButton* button : {Button1, Button2, Button3}) PressOnReturn(button);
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

void TForm1::FormCreate(QObject* /*Sender*/) { core_->FormCreate(); }

void TForm1::FormDestroy(QObject* /*Sender*/) {
  if (core_) core_->FormDestroy();
}

void TForm1::Button1Click(QObject* /*Sender*/) { core_->Button1Click(); }

void TForm1::Button2Click(QObject* /*Sender*/) { core_->Button2Click(); }

void TForm1::Button3Click(QObject* /*Sender*/) { core_->Button3Click(); }

void TForm1::Timer1Timer(QObject* /*Sender*/) { core_->Timer1Timer(); }

// The desktop tells the frame's size only after the window is shown: the
// first time it is known, the whole window is kept on the screen again.
bool TForm1::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (FrameNewlyKnown(this, event, &fitted_with_frame_)) KeepOnScreen(this);
  return handled;
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  emit Closed();
}

QLineEdit* TForm1::EditOf(frg::FolderBox box) const {
  return box == frg::FolderBox::kSource ? Edit1 : Edit2;
}

std::string TForm1::FolderText(frg::FolderBox box) {
  return ToEnginePath(EditOf(box)->text());
}

void TForm1::SetFolderText(frg::FolderBox box, const std::string& text) {
  EditOf(box)->setText(FromEnginePath(text));
}

void TForm1::SetFolderBoxEnabled(frg::FolderBox box, bool enabled) {
  EditOf(box)->setEnabled(enabled);
}

void TForm1::SetButton3Text(const std::string& text) {
  Button3->setText(QString::fromStdString(text));
}

void TForm1::SetButton3Enabled(bool enabled) { Button3->setEnabled(enabled); }

void TForm1::SetProgress(int position) { ProgressBar1->setValue(position); }

void TForm1::StopTimer() { Timer1->stop(); }

void TForm1::Close() { close(); }

void TForm1::ShowMessage(const std::string& text) {
  prompts_->ShowMessage(FromEnginePath(text));
}

bool TForm1::AskYesNo(const std::string& caption, const std::string& text) {
  return prompts_->AskYesNo(QString::fromStdString(caption),
                            QString::fromStdString(text));
}

bool TForm1::OpenWithDesktop(const std::string& path) {
  return prompts_->OpenWithDesktop(FromEnginePath(path));
}

// A fresh folder dialog without an owner, shown modally.
std::string TForm1::ChooseFolder() {
  TfmSelectDir dialog;
  dialog.exec();
  return ToEnginePath(dialog.GetSelectedDir());
}
