// The thin operating-system layer under the recovery engine.
//
// Everything the engine needs from the system goes through this header:
// files with 64-bit positions, the listing of one folder, folder and file
// tests, folder creation, the local clock and the held-back thread that the
// recovery job runs on.  One implementation file per operating system
// (platform_posix.cc, platform_win32.cc) turns the system's own error
// values into the one error code that LastError() reports, so nothing
// outside that file sees errno, GetLastError() or their kind.
//
// Paths are 8-bit strings.  On POSIX systems they are passed to the system
// unchanged; on Windows they are UTF-8, turned into the system's UTF-16 at
// this edge (names from a listing come back as UTF-8).  Folder paths that
// the engine builds end with kPathSeparator.
//
// Threads: every function may be called from any thread.  LastError() is
// per thread, like the system's own last error code.
#ifndef FRG_PLATFORM_PLATFORM_H_
#define FRG_PLATFORM_PLATFORM_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace plat {

// The folder separator that ends every folder path the engine builds.
extern const char kPathSeparator;

// File names on this system ignore letter case (true on Windows only).
extern const bool kNamesIgnoreCase;

// The system error code of the last failing request made through this
// layer on the calling thread; 0 after a request that succeeded.
int LastError();
void SetLastError(int code);

// ---------------------------------------------------------------------------
// Files

// An open file, closed when the object goes.  Every request sets
// LastError(): 0 on success, the system's code on failure.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading only; others may read and write it.
  static File OpenRead(const std::string& path);
  // Creates a new file for writing, or empties an existing one.
  static File CreateWrite(const std::string& path);
  // Creates a file that did not exist before, for writing, under a fresh
  // name in `folder` that starts with `stem`; the name is stored in
  // *created_path.  Used for copies that are renamed into place once whole.
  static File CreateUnique(const std::string& folder, const std::string& stem,
                           std::string* created_path);
  // Opens or creates a file for appending and takes an exclusive advisory
  // lock on it, so that no second writer appends at the same time.  Fails
  // when the file cannot be opened or another writer holds the lock.  (On
  // Windows the lock is the share mode: others may read, nobody writes.)
  static File OpenAppendExclusive(const std::string& path);

  bool IsOpen() const { return handle_ >= 0; }
  void Close();

  // Reads up to `count` bytes at the current position.  Returns the number
  // of bytes read (short only at the end of the file), or -1 on failure.
  int64_t Read(void* buffer, int64_t count);
  // Reads up to `count` bytes at `offset` without moving the position.
  int64_t ReadAt(void* buffer, int64_t count, uint64_t offset);
  // Writes `count` bytes at the current position.  Returns the number of
  // bytes written, or -1 on failure.
  int64_t Write(const void* buffer, int64_t count);

  // Appends `count` bytes of `source` from `offset` on at the current
  // position, inside the system where it can (no trip through this
  // process's memory).  Returns the bytes copied; fewer than `count` when a
  // request failed (LastError() tells why, *read_failed whether reading the
  // source was what failed) or the source ended early (LastError() 0).
  int64_t CopyRangeFrom(File& source, uint64_t offset, int64_t count,
                        bool* read_failed);

  // Moves the position; returns the new position, or -1 on failure.
  int64_t SeekTo(uint64_t offset);
  int64_t SeekToEnd();

 private:
  // A file descriptor on POSIX systems, a HANDLE on Windows; -1 for none.
  explicit File(intptr_t handle, bool faultable = true)
      : handle_(handle), faultable_(faultable) {}
  intptr_t handle_ = -1;
  bool faultable_ = true;  // the fault seam applies (not to the log)
};

bool RemoveFile(const std::string& path);
// Renames `from` to `to`, replacing a file that `to` names.
bool RenameReplace(const std::string& from, const std::string& to);

// ---------------------------------------------------------------------------
// Folders

// Kind bits of a directory entry, as the walk reads them.
enum EntryKind : uint32_t {
  kEntrySystem = 0x04,       // not a regular file and not a folder to walk
  kEntryVolumeLabel = 0x08,  // kept for the walk's rule; never set here
  kEntryDirectory = 0x10,    // a real folder (not a link to one)
};

struct DirEntry {
  std::string name;   // the name as the system gives it, unchanged
  uint32_t kind = 0;  // EntryKind bits; 0 for a regular file
};

// The listing of one folder, in the order the system returns its entries.
// The listing is closed when the object goes.
class DirListing {
 public:
  DirListing() = default;
  ~DirListing();
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  // Starts listing `folder` (which ends with kPathSeparator).  False when
  // the folder cannot be listed.
  bool Open(const std::string& folder);
  // Fetches the next entry; false when there is none or the fetch failed.
  bool Next(DirEntry* entry);
  void Close();

 private:
  void* dir_ = nullptr;
  std::string folder_;
};

// True only for an existing folder (false for "", a file, a missing path).
bool FolderExists(const std::string& path);
// True only for an existing file that is not a folder.
bool FileExists(const std::string& path);
// Creates `path` and every missing parent folder.  True when the folder
// exists afterwards.
bool CreateFolders(const std::string& path);
// True when both paths name the same existing folder (same device and file
// identity), whatever names lead there.
bool SameFolder(const std::string& a, const std::string& b);

// ---------------------------------------------------------------------------
// Local time

struct LocalDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalDateTime NowLocal();
// The time separator of the user's regional settings.
char TimeSeparator();
// "dd.mm hh:nn:ss" with `separator` between hours, minutes and seconds.
std::string FormatDayMonthTime(const LocalDateTime& t, char separator);
// Days since 30 December 1899 00:00 with the time of day as the fraction
// (an OLE Automation date), to the millisecond.
double ToOleDate(const LocalDateTime& t);

// ---------------------------------------------------------------------------
// Log text

// The bytes that the log holds for one line of engine text (UTF-8 on
// Windows): the same bytes on POSIX systems; on Windows the line in the
// system's ANSI code page, where a character that the code page lacks
// becomes its replacement (usually "?").
#ifdef _WIN32
std::string LogText(const std::string& line);
#else
inline std::string LogText(const std::string& line) { return line; }
#endif

// ---------------------------------------------------------------------------
// Command line

// The program's arguments as engine text, argv[0] first: `argv` itself on
// POSIX systems; on Windows the arguments as the system holds them (UTF-16)
// in UTF-8, since `argv` there holds the ANSI code page, in which a folder
// name outside that code page cannot even be written.
#ifdef _WIN32
std::vector<std::string> CommandLineArguments(int argc, char** argv);
#else
inline std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
#endif

// ---------------------------------------------------------------------------
// Held-back thread

// A thread that is held back at creation and runs Execute() once it is
// resumed.  The owner resumes it once, may test its end without blocking
// and waits for it; the object must outlive its thread, so a derived class
// waits for the end in its destructor.  An exception that leaves Execute()
// ends the thread quietly.
class HeldThread {
 public:
  HeldThread() = default;
  virtual ~HeldThread();
  HeldThread(const HeldThread&) = delete;
  HeldThread& operator=(const HeldThread&) = delete;

  // Lets the thread run Execute().  False when it was resumed before or the
  // system could not start it.
  bool Resume();
  // True once Execute() has returned or thrown; false before Resume().
  bool IsEnded() const { return ended_.load(std::memory_order_acquire); }
  // Returns once the thread has ended; at once when it never started.
  void WaitFor();

 protected:
  virtual void Execute() = 0;

 private:
  void Run();
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

// ---------------------------------------------------------------------------
// Fault seam

// Makes file requests fail on purpose, for tests of the engine's failure
// paths that no real fault on this machine can produce on demand (a read
// error of the medium in the middle of a file, a disk that fills up part
// way).  Off unless a test switches it on; while off it costs one relaxed
// atomic load per request.
namespace fault {

enum class Op { kRead = 0, kWrite = 1 };

// The requests of `op` on any thread carry `budget` more bytes; the request
// that would go past it transfers what fits (writes only) and then fails
// with `error`, and so do all later ones until Clear().  Files opened for
// appending under a lock (the log) are left alone.
void FailAfter(Op op, int64_t budget, int error);
void Clear();
// For the platform implementation: how many of `count` bytes a request may
// transfer, and whether it fails after them (with the error to report).
int64_t Admit(Op op, int64_t count, int* error);
// For the platform implementation: true when a read of `count` bytes is
// refused, with LastError() set to the error to report.
bool ReadRefused(int64_t count);

}  // namespace fault

}  // namespace plat

#endif  // FRG_PLATFORM_PLATFORM_H_
