// The durable bytes of each file and the changes a power cut may lose.
#include "tests/powercut/durable_model.h"

#include <algorithm>

namespace frg::powercut {

// Keeps for each inode its durable bytes and an ordered list of numbered pending changes, and
// rebuilds contents by replaying that list. Track has to run before the backing file changes,
// because what it reads becomes the durable base; Written and Truncated then append to the list.
// Flushed and Content share Apply: the first takes every piece, the second those its caller picks.
void DurableModel::Created(uint64_t inode) { files_[inode] = FileRecord(); }

void DurableModel::Track(uint64_t inode, const Reader& current) {
  // A second reading would take unflushed bytes for durable ones, so only the first meeting reads.
  if (files_.count(inode) == 0) files_[inode].durable = current();
}

void DurableModel::Written(uint64_t inode, uint64_t offset,
                           std::string_view bytes) {
  std::vector<Change>& pending = files_[inode].pending;
  while (!bytes.empty()) {
    // With a page of 4096, 5000 bytes at offset 4000 become pieces of 96, 4096 and 808 bytes.
    const uint64_t room = page_ - offset % page_;
    const size_t length = size_t(std::min<uint64_t>(room, bytes.size()));
    pending.push_back(
        {next_piece_++, offset, std::string(bytes.substr(0, length)), false});
    offset += length;
    bytes.remove_prefix(length);
  }
}

void DurableModel::Truncated(uint64_t inode, uint64_t size) {
  files_[inode].pending.push_back({next_piece_++, size, {}, true});
}

void DurableModel::Flushed(uint64_t inode) {
  const auto found = files_.find(inode);
  if (found == files_.end()) return;  // nothing changed since the mount
  found->second.durable = Apply(found->second, [](uint64_t) { return true; });
  // Cleared only after Apply has replayed the list.
  found->second.pending.clear();
}

void DurableModel::Forget(uint64_t inode) { files_.erase(inode); }

std::optional<std::string> DurableModel::Content(uint64_t inode,
                                                 const Reached& reached) const {
  const auto found = files_.find(inode);
  if (found == files_.end()) return std::nullopt;
  return Apply(found->second, reached);
}

uint64_t DurableModel::pending() const {
  uint64_t count = 0;
  for (const auto& [inode, record] : files_) count += record.pending.size();
  return count;
}

// The durable bytes with the reached changes on top, in their order; a
// write past the end leaves zeros between (a hole).
std::string DurableModel::Apply(const FileRecord& record,
                                const Reached& reached) {
  std::string bytes = record.durable;
  for (const Change& change : record.pending) {
    if (!reached(change.piece)) continue;
    if (change.truncate) {
      bytes.resize(size_t(change.offset), '\0');
      continue;
    }
    const size_t end = size_t(change.offset) + change.bytes.size();
    // Only ever grows, so bytes after an inner write stay. "abc" with "Z" written at 5 becomes six
    // bytes, with zeros at 3 and 4.
    if (bytes.size() < end) bytes.resize(end, '\0');
    bytes.replace(size_t(change.offset), change.bytes.size(), change.bytes);
  }
  return bytes;
}

}  // namespace frg::powercut
