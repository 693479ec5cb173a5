// DirectoryListBox: the folder list of the folder dialog (dlbPathDir).
//
// The list stands at one folder, its open folder.  It shows the root, each
// folder on the way down to the open folder, and the subfolders of the
// open folder.  Opening an entry, by a double click or by Enter, makes that
// entry the open folder and the process's current folder; an entry that is
// merely highlighted changes nothing.  A new list stands at the process's
// current folder, so each dialog opens where the previous one was left.
//
// Threads: the user-interface thread only.
#ifndef FRG_UI_QT_DIRECTORY_LIST_BOX_H_
#define FRG_UI_QT_DIRECTORY_LIST_BOX_H_

#include <QListWidget>
#include <QString>

class QKeyEvent;
class QListWidgetItem;

class DirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit DirectoryListBox(QWidget* parent = nullptr);

  // The open folder as a full path in the system's notation, without a
  // trailing separator except at a root ("/", "C:\").
  QString Directory() const;
  // Makes `path` the open folder and the process's current folder.  False,
  // and nothing changes, when the folder cannot be entered.
  bool OpenDirectory(const QString& path);

 signals:
  // The open folder changed; `path` as Directory() gives it.
  void DirectoryChanged(const QString& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenItem(QListWidgetItem* item);
  void Fill();
  void AddEntry(const QString& path, const QString& label, int depth,
                bool on_the_way);

  QString directory_;  // the open folder, cleaned, with '/' separators
};

#endif  // FRG_UI_QT_DIRECTORY_LIST_BOX_H_
