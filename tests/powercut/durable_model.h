// What a power cut may leave of each file of the power-cut file system
// (frg-powercut-fs): for every file the system has seen change since the
// mount, keyed by the backing file's inode number, the bytes that are
// durable (what the file held when it was first changed, or nothing for a
// file made on the mount) and the changes since its last flush (writes, cut
// into page-sized pieces, and new sizes) in the order they came.  A flush
// (fsync, fdatasync) makes every change of the file durable.
//
// What a reboot finds is the durable bytes with some of the pending changes
// on top, in their order: write-back may have reached the disk with any of
// them.  Each pending piece has a number of its own in the mount's order,
// by which a state picks the pieces it holds.
//
// The bytes are held in memory: a model for the small trees of the tests.
// Holds no file system and makes no system call: the file system reads a
// file's bytes for it (Reader) when the model first meets the file.  One
// thread only (the file system runs single-threaded).
#ifndef FRG_TESTS_POWERCUT_DURABLE_MODEL_H_
#define FRG_TESTS_POWERCUT_DURABLE_MODEL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frg::powercut {

// The whole of a file's bytes as they are now.
using Reader = std::function<std::string()>;
// Whether the pending piece numbered `piece` reached the disk.
using Reached = std::function<bool(uint64_t piece)>;

class DurableModel {
 public:
  // Writes are cut at multiples of `page` bytes: a page is the unit that
  // write-back brings to the disk whole or not at all.
  explicit DurableModel(uint64_t page) : page_(page) {}

  // A file made on the mount (or a number the system gave again): durably
  // empty, whatever the model held under its number before.
  void Created(uint64_t inode);
  // Before a change of `inode`: a file the model has not met is durable as
  // it is, so `current` reads its bytes.
  void Track(uint64_t inode, const Reader& current);
  // A change that reached the backing file (after Track).
  void Written(uint64_t inode, uint64_t offset, std::string_view bytes);
  void Truncated(uint64_t inode, uint64_t size);
  // A flush of the file: all its changes are durable now.
  void Flushed(uint64_t inode);
  // The last name of the file went: its number may be given again.
  void Forget(uint64_t inode);

  // What a reboot finds in `inode` when the pieces that `reached` picks got
  // to the disk; nothing for a file that has not changed since the mount.
  std::optional<std::string> Content(uint64_t inode,
                                     const Reached& reached) const;
  // Pending pieces of every file.
  uint64_t pending() const;

 private:
  // Bytes written at `offset`, or (truncate) a new size `offset`.
  struct Change {
    uint64_t piece;
    uint64_t offset;
    std::string bytes;
    bool truncate;
  };
  struct FileRecord {
    std::string durable;
    std::vector<Change> pending;
  };

  static std::string Apply(const FileRecord& record, const Reached& reached);

  uint64_t page_;
  uint64_t next_piece_ = 0;
  std::map<uint64_t, FileRecord> files_;
};

}  // namespace frg::powercut

#endif  // FRG_TESTS_POWERCUT_DURABLE_MODEL_H_
