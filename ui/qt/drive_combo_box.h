// DriveComboBox: the drive list of the folder dialog (dcbPathDrive).
//
// The box lists the root folders of the mounted volumes and shows the
// volume of its linked folder list's open folder.  Choosing a volume moves
// the list to the folder last opened on that volume in this process (by
// any dialog), or to the volume's root when none was, which also becomes
// the process's current folder.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_QT_DRIVE_COMBO_BOX_H_
#define FRG_UI_QT_DRIVE_COMBO_BOX_H_

#include <QComboBox>
#include <QString>

class DirectoryListBox;

class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveComboBox(QWidget* parent = nullptr);

  // Links the box to `list`, which outlives it: from now on the box follows
  // the list's open folder and moves the list when a volume is chosen.
  void SetDirList(DirectoryListBox* list);

 private:
  void FollowFolder(const QString& folder);
  void ChooseVolume(int index);
  int AddVolume(const QString& root);

  DirectoryListBox* list_ = nullptr;
};

#endif  // FRG_UI_QT_DRIVE_COMBO_BOX_H_
