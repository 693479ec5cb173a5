// plat::File: one open file of the source or the destination tree, closed
// when the object goes, with 64-bit positions.
//
// Every request returns its outcome as a value: an opener returns 0 or the
// system's error code, a transfer an IoResult or a CopyResult (see
// system_error.h).  Reads are positioned (ReadAt), so one file may be read
// at any offset without a shared position; writes append at the file's own
// position.
//
// A File belongs to one thread at a time; it may be moved, not copied.
#ifndef FRG_PLATFORM_FILE_H_
#define FRG_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace plat {

class Folder;
class Wakeup;

// One read of File::ReadCachedPieces: `size` bytes at `offset` into
// `buffer`, of which `got` arrived.
struct CachedPiece {
  uint64_t offset = 0;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t got = 0;
};

// How many more files this process may have open at once, as the system's
// limit on open files tells (a large number where it sets none that counts,
// as on Windows).  Any thread; it looks at the process's open files, so ask
// once, not for every file.
size_t OpenFilesLeft();

class File {
 public:
  // Files of up to this many bytes are read in one request: the system is
  // told nothing of how they will be read.
  static constexpr uint64_t kSequentialFrom = uint64_t{256} * 1024;

  // The characters that CreateUniqueIn puts after a name's stem: this
  // many, each of [0-9a-z].
  static constexpr int kUniqueSuffixSize = 6;

  // How many bytes OpenStandardInput asks a pipe to hold.
  static constexpr int kStreamPipeSize = 1 << 20;

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file for reading only; others may read and
  // write it meanwhile.  Anything that is not a regular file once opened (a
  // folder, a FIFO, a device) is refused with the system's "is a directory"
  // or "invalid argument" code.  Tells the system that the file will be
  // read forward.
  int OpenRead(const std::string& path);
  // The same for the file `name` inside `folder`.
  int OpenReadIn(const Folder& folder, const std::string& name);
  // Opens a disk image for reading only: an existing regular file or, on
  // POSIX systems, a block device (a disk or a partition), whose links on
  // the way are followed.  Anything else (a folder, a FIFO, a character
  // device) is refused like OpenRead refuses it, and a FIFO does not block
  // the open.  On Windows only a regular disk file is taken.  Tells the
  // system that the image will be read forward once.
  int OpenImage(const std::string& path);
  // Takes the program's standard input for reading, as a stream: read it
  // forward with ReadNext only (it may be a pipe that gives nothing for a
  // while).  A pipe (on Linux) is asked to hold kStreamPipeSize bytes, or
  // as near to that as the system allows, so that each read brings more;
  // a refusal is no failure.  0 or the system's code.
  int OpenStandardInput();
  // Creates a new file for writing, or empties an existing regular file.
  // A link at `path` is not followed and a FIFO does not block the open:
  // anything there that is not a regular file is refused (the system's
  // code for a link loop, or for an invalid argument), and so is a file
  // with another name (a hard link: the code for too many links) and, on
  // POSIX systems, another user's file in a sticky folder that everyone
  // may write (the code for a denied access), as the system's protection
  // of such files would.
  int CreateWrite(const std::string& path);
  // Creates a file that did not exist before, for writing, under a fresh
  // name inside `folder` that starts with `stem`, with the permission bits
  // `mode` less the process's umask (on Windows the folder's rights).  The
  // name goes to *created_name.  Used for copies that are renamed into
  // place once whole.  The file is held by its writer from its creation
  // until it is closed, so RemoveUnheldIn leaves it alone: an exclusive
  // advisory lock on POSIX systems (a file that a remover took away before
  // the lock was had is passed over for another name); on Windows the file
  // is shared with nobody who would delete it.
  int CreateUniqueIn(const Folder& folder, const std::string& stem,
                     uint32_t mode, std::string* created_name);
  // Removes the file `name` inside `folder` only when it is a regular file
  // (not a link, a folder or anything else) that no writer holds as
  // CreateUniqueIn holds its files.  0 when removed; else the system's
  // code: IsHeldByWriter() tells that of a held file.  Never waits for the
  // writer, nor for a FIFO.
  static int RemoveUnheldIn(const Folder& folder, const std::string& name);
  static bool IsHeldByWriter(int error);
  // Opens or creates a file for appending, readable too where the file
  // allows it, and keeps every other writer out while it is open (an
  // exclusive advisory lock on POSIX systems, the share mode on Windows).
  // Fails when another writer holds it, and, like CreateWrite, for a link
  // or anything else that is not a regular file.
  int OpenAppendExclusive(const std::string& path);

  bool IsOpen() const { return handle_ >= 0; }
  void Close();

  // The file's size in bytes; a block device's size as the system gives it.
  int Size(uint64_t* size) const;
  // The size of a regular file opened for reading as the open found it,
  // where the open learnt it (false otherwise: ask Size), which spares a
  // request a file.
  bool SizeAtOpen(uint64_t* size) const {
    if (size_at_open_ < 0) return false;
    *size = uint64_t(size_at_open_);
    return true;
  }
  // What tells the open file from every other (paths.h).
  int Identity(FileId* id) const;
  // Cuts (or extends) the file to `size` bytes and puts its position
  // there, where the next write goes.
  int Truncate(uint64_t size);
  // The permission bits of a file opened for reading, as they were when it
  // was opened (0644 where the system has none).
  uint32_t Mode() const { return mode_; }

  // Reads up to `count` bytes at `offset`; fewer only at the end of the
  // file or when a request failed.
  IoResult ReadAt(void* buffer, int64_t count, uint64_t offset);
  // Reads a stream's next bytes, up to `count`: waits for the first of
  // them, then takes what one request gives (of a pipe: what is there at
  // the time).  Fewer than `count` is not the end: the end is a read of
  // none without an error.  A wait that `wake` ends (its owner raised it
  // meanwhile, or before) reads none and gives kErrorWoken.
  IoResult ReadNext(void* buffer, int64_t count, Wakeup* wake = nullptr);
  // The smallest piece that the medium under the file reads, and loses
  // when it fails: a block device's logical sector size; 512 for a file.
  uint32_t SectorSize() const;
  // Reads whole sectors at `offset` past the system's cache, which reads a
  // device a page at a time, so that one bad sector costs no more than
  // itself: `count` and `offset` multiples of SectorSize(), `buffer`
  // aligned to 4096 bytes.  As ReadAt where the system has no such read (a
  // regular file, Windows).
  IoResult ReadSectorsAt(void* buffer, int64_t count, uint64_t offset);
  // Writes `count` bytes at the file's position; fewer only on failure.
  IoResult Write(const void* buffer, int64_t count);
  // Asks the system to start writing the file's changed bytes to the disk
  // now, without waiting: a hint given as a file is finished, so that the
  // waits of SyncData for several files overlap.  Does nothing where the
  // system has no such request.
  void StartWriteBack();
  // Returns once the file's bytes, and its size, are on stable storage: 0,
  // or the system's code when the disk did not take them (the bytes are
  // then lost to a power cut, whatever a read shows now).
  int SyncData();

  // Appends `count` bytes of `source` from `offset` on at this file's
  // position.  Inside the system where the two files allow it; otherwise,
  // and from then on for this file, through `buffer` (of `buffer_size`
  // bytes, lent by the caller).
  CopyResult CopyRangeFrom(File& source, uint64_t offset, int64_t count,
                           uint8_t* buffer, size_t buffer_size);
  // False once CopyRangeFrom met two files that the system cannot copy
  // between: its copies into this file go through memory from then on.
  bool CopiesInSystem() const { return copy_in_system_; }
  // The two ways of copying, for CopyRangeFrom and its tests.  The copy
  // inside the system sets *unsupported (and copies nothing) where the
  // system cannot copy between these two files, such as across file
  // systems; on Windows it is never supported.
  CopyResult CopyRangeInSystem(File& source, uint64_t offset, int64_t count,
                               bool* unsupported);
  CopyResult CopyRangeThroughMemory(File& source, uint64_t offset,
                                    int64_t count, uint8_t* buffer,
                                    size_t buffer_size);

  // Asks the system to start reading [offset, offset + length) into its
  // cache now, without waiting for it: a hint, whose outcome is not
  // reported.  Does nothing where the system has no such request.
  void ReadAhead(uint64_t offset, uint64_t length);
  // The same hint, handed to the system's own workers where it has them:
  // the calling thread then does none of the work (finding room in the
  // cache and asking the disk for the bytes), which costs it about as much
  // as copying them.  False, with nothing asked, where it cannot.
  bool ReadAheadInBackground(uint64_t offset, uint64_t length);
  // Reads each piece as far as its bytes are in the system's cache, never
  // waiting for the disk, and all of them with as few requests to the
  // system as it allows: for reads that may turn out not to be needed,
  // where a request for each would cost more than the bytes.  A piece
  // whose first byte is not in the cache, or whose read failed, gets
  // nothing (the system may start reading it in); where the system has no
  // such request every piece gets nothing.
  void ReadCachedPieces(std::span<CachedPiece> pieces);
  // True when the byte at `offset` is in the system's cache, or on its way
  // there; false when it is not, or when the system cannot tell.  Asked
  // without reading it where the system can (Linux 6.5 on); elsewhere by a
  // read that may not wait, which starts the system reading where it
  // fails.
  bool InCache(uint64_t offset);
  // The first hole of a sparse regular file at or after `offset` (bytes
  // that the file system holds no blocks for, and which read as zeros),
  // as [*hole_start, *hole_end) within the first `size` bytes; true when
  // the system told where it is, with *hole_start == size when there is
  // none before then.  False where the system cannot tell (a device, a
  // file system or a system without the request): then the file is to be
  // read as it is.
  bool FindHole(uint64_t offset, uint64_t size, uint64_t* hole_start,
                uint64_t* hole_end);

 private:
  friend class FileFlushes;

  // Creates `name` inside `folder`, which must not exist yet, for writing,
  // and holds it as its writer (see CreateUniqueIn); the system's "file
  // exists" code when it does (IsExistsError), or when another process took
  // the new file before it was held.
  int CreateNewIn(const Folder& folder, const std::string& name, uint32_t mode);
  static bool IsExistsError(int error);

  intptr_t handle_ = -1;  // a descriptor on POSIX systems, a HANDLE on Windows
  uint32_t mode_ = 0644;
  int64_t size_at_open_ = -1;   // -1: not known
  bool copy_in_system_ = true;  // until the system said it cannot
};

// FileFlushes: the SyncData of several files made in the background.
// Start hands the flushes to the system's own workers (an io_uring on
// Linux, whose workers write the files out on another processor while the
// caller goes on, and whose flushes of the disk's cache are merged) and
// returns at once; Finish waits for them and gives each file's code.
// Where the system has no such workers (Windows, a kernel or a sandbox
// without io_uring), Start asks the system to begin writing the files back
// and Finish flushes them one after the other.  The files stay open from
// Start to Finish.  One thread at a time; one Start, then one Finish.
class FileFlushes {
 public:
  FileFlushes();
  ~FileFlushes();  // waits for flushes not finished
  FileFlushes(const FileFlushes&) = delete;
  FileFlushes& operator=(const FileFlushes&) = delete;

  void Start(std::span<File* const> files);
  // The code of each file of the last Start, in its place of `errors`
  // (which holds as many).
  void Finish(std::span<int> errors);

 private:
  struct Ring;
  Ring* ring_ = nullptr;  // made at the first Start, where the system has one
  std::vector<File*> files_;
  std::vector<int> errors_;
  std::vector<char> done_;
  size_t submitted_ = 0;
};

// True when the program's standard input is a terminal (a person typing,
// not a stream of bytes).
bool StandardInputIsTerminal();
// True when the program's standard input is a folder (a shell's
// redirection from one), which has no bytes to read as a stream.
bool StandardInputIsFolder();

// Removes a file.  0 or the system's code.
int RemoveFile(const std::string& path);
// Renames `from` to `to`, replacing a file that `to` names.  0 or the code.
int RenameReplace(const std::string& from, const std::string& to);

}  // namespace plat

#endif  // FRG_PLATFORM_FILE_H_
