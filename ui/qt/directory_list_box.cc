// DirectoryListBox: the entries of the open folder, and opening an entry.
#include "ui/qt/directory_list_box.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QStringList>
#include <QStyle>

#include "ui/window_layout.h"

namespace {

constexpr int kItemHeight = frg::layout::kDirItemHeight;
constexpr int kIndentPerLevel = 2;  // spaces before an entry, per level

// The folders from the root down to `folder` (cleaned, '/' separators),
// the root first and `folder` last.
QStringList PathFromRoot(const QString& folder) {
  QStringList chain;
  QString current = folder;
  for (;;) {
    chain.prepend(current);
    const QString parent = QFileInfo(current).absolutePath();
    if (parent == current) break;
    current = parent;
  }
  return chain;
}

QString EntryLabel(const QString& folder) {
  if (QDir(folder).isRoot()) return QDir::toNativeSeparators(folder);
  return QFileInfo(folder).fileName();
}

}  // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setIconSize(QSize(kItemHeight - 2, kItemHeight - 2));
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemDoubleClicked, this,
          &DirectoryListBox::OpenItem);
  directory_ = QDir::cleanPath(QDir::currentPath());
  Fill();
}

QString DirectoryListBox::Directory() const {
  return QDir::toNativeSeparators(directory_);
}

bool DirectoryListBox::OpenDirectory(const QString& path) {
  const QString folder = QDir::cleanPath(QDir(path).absolutePath());
  if (!QDir::setCurrent(folder)) return false;
  directory_ = folder;
  Fill();
  emit DirectoryChanged(Directory());
  return true;
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OpenItem(currentItem());
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirectoryListBox::OpenItem(QListWidgetItem* item) {
  if (item == nullptr) return;
  // The item goes with the refill, so its path is copied first.
  const QString path = item->data(Qt::UserRole).toString();
  OpenDirectory(path);
}

// The way down from the root to the open folder, then the open folder's
// subfolders by name; the open folder is highlighted.
void DirectoryListBox::Fill() {
  clear();
  const QStringList way = PathFromRoot(directory_);
  for (int depth = 0; depth < way.size(); ++depth)
    AddEntry(way[depth], EntryLabel(way[depth]), depth, true);
  const QDir open(directory_);
  const QStringList subfolders = open.entryList(
      QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : subfolders)
    AddEntry(open.filePath(name), name, way.size(), false);
  setCurrentRow(way.size() - 1);
}

void DirectoryListBox::AddEntry(const QString& path, const QString& label,
                                int depth, bool on_the_way) {
  const QStyle::StandardPixmap picture =
      on_the_way ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon;
  const QString text =
      QString(qsizetype{depth} * kIndentPerLevel, QLatin1Char(' ')) + label;
  auto* item = new QListWidgetItem(style()->standardIcon(picture), text, this);
  item->setData(Qt::UserRole, path);
  const int width = iconSize().width() + fontMetrics().horizontalAdvance(text);
  item->setSizeHint(QSize(width + kItemHeight, kItemHeight));
}
