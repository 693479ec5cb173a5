// DriveComboBox: the volumes, the folder last opened on each, and moving
// the linked folder list.
#include "ui/qt/drive_combo_box.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

#include "ui/qt/directory_list_box.h"

namespace {

// The folder last opened on each volume in this process, by volume root.
QHash<QString, QString>& LastFolderOnVolume() {
  static QHash<QString, QString> last_folder;
  return last_folder;
}

QString VolumeRootOf(const QString& folder) {
  const QStorageInfo volume(folder);
  if (volume.isValid()) return QDir::toNativeSeparators(volume.rootPath());
  return QDir::toNativeSeparators(QDir(folder).rootPath());
}

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid() && volume.isReady() &&
        QFileInfo(volume.rootPath()).isDir())
      AddVolume(QDir::toNativeSeparators(volume.rootPath()));
  }
  connect(this, &QComboBox::activated, this, &DriveComboBox::ChooseVolume);
}

void DriveComboBox::SetDirList(DirectoryListBox* list) {
  list_ = list;
  connect(list_, &DirectoryListBox::DirectoryChanged, this,
          &DriveComboBox::FollowFolder);
  FollowFolder(list_->Directory());
}

// Shows the volume of `folder` and remembers the folder as the last one
// opened there.
void DriveComboBox::FollowFolder(const QString& folder) {
  const QString root = VolumeRootOf(folder);
  LastFolderOnVolume().insert(root, folder);
  setCurrentIndex(AddVolume(root));
}

void DriveComboBox::ChooseVolume(int index) {
  if (list_ == nullptr) return;
  const QString root = itemData(index).toString();
  const QString folder = LastFolderOnVolume().value(root, root);
  if (!list_->OpenDirectory(folder) && !list_->OpenDirectory(root))
    FollowFolder(list_->Directory());  // the volume cannot be entered
}

// The index of the volume `root`, added at the end when not yet listed.
int DriveComboBox::AddVolume(const QString& root) {
  const int index = findData(root);
  if (index >= 0) return index;
  addItem(root, root);
  return count() - 1;
}
