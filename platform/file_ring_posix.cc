// The requests of plat::File that go to the system through an io_uring on
// Linux: each thread that makes them keeps one small ring, made at its
// first use and closed with the thread; where the system refuses rings (an
// older kernel, a sandbox that forbids them) they do nothing and say so.
//
// ReadCachedPieces submits its pieces together, each a read that may not
// wait for the disk (RWF_NOWAIT).  Such a read has ended when the
// submission returns: its bytes were in the cache and are copied, or it
// failed at once (EAGAIN) and the caller reads those bytes as it would
// have.  ReadAheadInBackground submits a read-ahead hint, which the ring
// always hands to the system's own workers, and does not wait for it.
#include <fcntl.h>
#include <liburing.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

#include "platform/file.h"

namespace plat {

namespace {

constexpr unsigned kRingEntries = 64;

// One thread's ring, closed with the thread.
class Ring {
 public:
  Ring() { ready_ = ::io_uring_queue_init(kRingEntries, &ring_, 0) == 0; }
  ~Ring() { Close(); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  bool ready() const { return ready_; }
  io_uring* get() { return &ring_; }
  // Closes a ring that a failed request left in a state not known: entries
  // not submitted must never go out with a later batch.
  void Close() {
    if (ready_) ::io_uring_queue_exit(&ring_);
    ready_ = false;
  }

 private:
  io_uring ring_{};
  bool ready_ = false;
};

Ring& ThreadRing() {
  thread_local Ring ring;
  return ring;
}

// Completions of hints carry this mark; nobody waits for them.
constexpr uint64_t kHintMark = ~uint64_t{0};

// io_uring_submit, again when a signal cut it short.
int Submit(io_uring* ring) {
  int submitted;
  do {
    submitted = ::io_uring_submit(ring);
  } while (submitted == -EINTR);
  return submitted;
}

// Takes the completions that have arrived without waiting.
void TakeHintsDone(io_uring* ring) {
  io_uring_cqe* cqe = nullptr;
  while (::io_uring_peek_cqe(ring, &cqe) == 0) ::io_uring_cqe_seen(ring, cqe);
}

}  // namespace

bool File::ReadAheadInBackground(uint64_t offset, uint64_t length) {
  Ring& ring = ThreadRing();
  if (!ring.ready() || handle_ < 0) return false;
  TakeHintsDone(ring.get());
  io_uring_sqe* sqe = ::io_uring_get_sqe(ring.get());
  if (sqe == nullptr) return false;
  ::io_uring_prep_fadvise(sqe, int(handle_), offset, off_t(length),
                          POSIX_FADV_WILLNEED);
  ::io_uring_sqe_set_data64(sqe, kHintMark);
  if (Submit(ring.get()) != 1) {
    ring.Close();
    return false;
  }
  return true;
}

void File::ReadCachedPieces(std::span<CachedPiece> pieces) {
  for (CachedPiece& piece : pieces) piece.got = 0;
  Ring& ring = ThreadRing();
  if (!ring.ready() || handle_ < 0) return;
  for (size_t done = 0; done < pieces.size();) {
    const size_t batch = std::min<size_t>(pieces.size() - done, kRingEntries);
    for (size_t i = done; i < done + batch; ++i) {
      // The ring is empty here, so there is a free entry for each piece.
      io_uring_sqe* sqe = ::io_uring_get_sqe(ring.get());
      ::io_uring_prep_read(sqe, int(handle_), pieces[i].buffer, pieces[i].size,
                           pieces[i].offset);
      sqe->rw_flags = RWF_NOWAIT;
      ::io_uring_sqe_set_data64(sqe, i);
    }
    const int submitted = Submit(ring.get());
    if (submitted <= 0) return ring.Close();
    // Every read that was submitted has ended by now; each completion is
    // taken before the pieces go back to the caller.
    for (int taken = 0; taken < submitted;) {
      io_uring_cqe* cqe = nullptr;
      const int waited = ::io_uring_wait_cqe(ring.get(), &cqe);
      if (waited == -EINTR) continue;
      if (waited < 0) return ring.Close();
      const uint64_t i = ::io_uring_cqe_get_data64(cqe);
      const int result = cqe->res;
      ::io_uring_cqe_seen(ring.get(), cqe);  // the entry may be reused now
      if (i == kHintMark) continue;
      if (result > 0 && i < pieces.size())
        pieces[i].got = uint32_t(std::min<int>(result, int(pieces[i].size)));
      ++taken;
    }
    if (size_t(submitted) < batch) return ring.Close();
    done += batch;
  }
}

// ---------------------------------------------------------------------------
// FileFlushes: a ring of its own, so that its completions, which arrive
// while the thread's other requests come and go, are never taken for
// theirs.

struct FileFlushes::Ring {
  static constexpr unsigned kEntries = 256;
  Ring() { ready = ::io_uring_queue_init(kEntries, &ring, 0) == 0; }
  ~Ring() {
    if (ready) ::io_uring_queue_exit(&ring);
  }
  io_uring ring{};
  bool ready = false;
};

FileFlushes::FileFlushes() = default;

FileFlushes::~FileFlushes() {
  if (!files_.empty()) {
    std::vector<int> ignored(files_.size());
    Finish(ignored);
  }
  delete ring_;
}

void FileFlushes::Start(std::span<File* const> files) {
  files_.assign(files.begin(), files.end());
  errors_.assign(files.size(), 0);
  done_.assign(files.size(), 0);
  submitted_ = 0;
  if (ring_ == nullptr) ring_ = new Ring;
  if (ring_->ready) {
    for (size_t i = 0; i < files_.size(); ++i) {
      io_uring_sqe* sqe = ::io_uring_get_sqe(&ring_->ring);
      if (sqe == nullptr) break;  // the rest are flushed at Finish
      ::io_uring_prep_fsync(sqe, int(files_[i]->handle_),
                            IORING_FSYNC_DATASYNC);
      ::io_uring_sqe_set_data64(sqe, i);
      ++submitted_;
    }
    if (submitted_ > 0 && Submit(&ring_->ring) != int(submitted_)) {
      // Not known which went: the ring is left, and Finish flushes every
      // file itself (a flush made twice costs nothing more).
      ::io_uring_queue_exit(&ring_->ring);
      ring_->ready = false;
      submitted_ = 0;
    }
  }
  for (size_t i = submitted_; i < files_.size(); ++i)
    files_[i]->StartWriteBack();
}

void FileFlushes::Finish(std::span<int> errors) {
  for (size_t taken = 0;
       ring_ != nullptr && ring_->ready && taken < submitted_;) {
    io_uring_cqe* cqe = nullptr;
    const int waited = ::io_uring_wait_cqe(&ring_->ring, &cqe);
    if (waited == -EINTR) continue;
    if (waited < 0) {
      ::io_uring_queue_exit(&ring_->ring);
      ring_->ready = false;
      break;
    }
    const uint64_t i = ::io_uring_cqe_get_data64(cqe);
    const int result = cqe->res;
    ::io_uring_cqe_seen(&ring_->ring, cqe);
    if (i < files_.size()) {
      errors_[i] = result < 0 ? -result : 0;
      done_[i] = 1;
    }
    ++taken;
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!done_[i]) errors_[i] = files_[i]->SyncData();
    if (i < errors.size()) errors[i] = errors_[i];
  }
  files_.clear();
  submitted_ = 0;
}

}  // namespace plat
