// The frame header classification table and the signature search,
// including the bytes each of them may read.
#include "recovery/base/frame_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "tests/fragment_builder.h"

namespace frg::test {
namespace {

// Bytes placed at the very end of a readable page, followed by a page that
// cannot be read: reading one byte too many faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const Bytes& bytes) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    size_ = (bytes.size() + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old_protection;
    VirtualProtect(base_ + size_ - page, page, PAGE_NOACCESS, &old_protection);
#else
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_ = (bytes.size() + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + size_ - page, page, PROT_NONE);
#endif
    data_ = base_ + size_ - page - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
#ifdef _WIN32
  ~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }
#else
  ~GuardedBytes() { munmap(base_, size_); }
#endif
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_;
  uint8_t* data_;
  size_t size_;
};

// A 48-byte header with the signature, `word2` at offset 8, filler words
// that are no check words, and a correct check word at each offset given.
Bytes Header(uint32_t word2, std::initializer_list<size_t> check_offsets) {
  Bytes h(48);
  std::memcpy(h.data(), kFrameSignature, 8);
  PutWord(h, 8, word2);
  for (size_t off = 12; off < 48; off += 4) PutWord(h, off, 0x100 + off);
  for (size_t off : check_offsets) FixCheckWord(h, 0, off);
  return h;
}

TEST(CheckFrameHeader, ClassificationTable) {
  struct Case {
    uint32_t word2;
    std::initializer_list<size_t> checks;
    int32_t expected;
  };
  const Case cases[] = {
      {36, {32}, 3}, {36, {36}, -1}, {36, {}, -1},    {40, {32}, 1},
      {44, {32}, 1}, {48, {32}, 1},  {40, {40}, 3},   {44, {44}, 3},
      {48, {36}, 3}, {48, {44}, 3},  {44, {}, -1},    {0, {32}, 1},
      {0, {36}, -1}, {52, {44}, -1}, {1234, {32}, 1},
  };
  for (const Case& c : cases) {
    Bytes h = Header(c.word2, c.checks);
    EXPECT_EQ(CheckFrameHeader(GuardedBytes(h).data()), c.expected)
        << "word2=" << c.word2;
  }
}

TEST(CheckFrameHeader, TestAtOffset32ComesFirst) {
  // A sized header with 44 at offset 8 and its check word at 40, whose word
  // 8 also happens to be a correct check word.
  Bytes h = Header(44, {});
  FixCheckWord(h, 0, 32);
  FixCheckWord(h, 0, 40);
  EXPECT_EQ(CheckFrameHeader(h.data()), 1);
}

TEST(CheckFrameHeader, ReadsOnlyWhatTheSignatureAllows) {
  // First byte wrong: no more than bytes 0-3 may be read.
  EXPECT_EQ(CheckFrameHeader(GuardedBytes(Bytes{'X', 'D', 'H', 'E'}).data()),
            -1);
  // Eighth byte wrong: no more than bytes 0-7 may be read.
  Bytes seven = {'I', 'D', 'H', 'E', 'A', 'D', 'E', 'X'};
  EXPECT_EQ(CheckFrameHeader(GuardedBytes(seven).data()), -1);
  // Signature right: all 48 bytes are read, and no more.
  Bytes h = Header(36, {32});
  EXPECT_EQ(CheckFrameHeader(GuardedBytes(h).data()), 3);
}

TEST(CheckFrameHeader, BuiltFramesClassifyAsTheirGeneration) {
  EXPECT_EQ(CheckFrameHeader(ShortFrame(12).data()), 1);
  for (uint32_t size : {36u, 40u, 44u, 48u})
    EXPECT_EQ(CheckFrameHeader(SizedFrame(size, 12).data()), 3) << size;
}

// The search without skipping: every position, all eight bytes.
int32_t PlainSearch(const Bytes& b, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (std::memcmp(b.data() + i, kFrameSignature, 8) == 0) return i;
  return -1;
}

int32_t Found(const Bytes& bytes, int32_t count) {
  GuardedBytes guarded(bytes);
  const uint8_t* hit = FindFrameSignature(guarded.data(), count);
  return hit == nullptr ? -1 : int32_t(hit - guarded.data());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(FindFrameSignature, Cases) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t count;
    int32_t expected;
  };
  const Case cases[] = {
      {"count 0 reads nothing", "", 0, -1},
      {"count 1 at position 0", "IDHEADER", 1, 0},
      {"at the last candidate", "xxxIDHEADER", 4, 3},
      {"one past the last candidate", "xxxxIDHEADER", 4, -1},
      {"seven bytes then the real one", "IDHEADEXyyIDHEADER", 11, 10},
      {"extra I in front", "IIDHEADER", 2, 1},
      {"several: the first wins", "aIDHEADERbIDHEADER", 11, 1},
      {"no I at all", "abcdefghijklmnop", 9, -1},
      {"lower case is no signature", "idheader", 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Found(Text(c.bytes), c.count), c.expected) << c.what;
}

TEST(FindFrameSignature, SameAsPlainSearchOnDenseBytes) {
  std::mt19937 rng(7);
  const char alphabet[] = "IDHEADERX";
  for (int round = 0; round < 2000; ++round) {
    Bytes b(8 + rng() % 64);
    for (uint8_t& c : b) c = uint8_t(alphabet[rng() % 9]);
    const int32_t count = int32_t(b.size() - 7);
    ASSERT_EQ(Found(b, count), PlainSearch(b, count)) << round;
  }
}

TEST(FindFrameSignature, SameAsPlainSearchOnAdversarialBytes) {
  // Runs of "I", near-miss prefixes, and signatures placed on either side
  // of the last candidate, over every count the buffer allows.
  const std::string patterns[] = {
      std::string(300, 'I'),
      [] {
        std::string s;
        while (s.size() < 300) s += "IDHEADE";
        return s;
      }(),
      [] {
        std::string s;
        while (s.size() < 300) s += "IIDHEADEIDHEAD";
        return s;
      }(),
      std::string(150, 'I') + "IDHEADER" + std::string(150, 'I'),
      std::string(290, 'x') + "IDHEADER" + "xx",
  };
  for (const std::string& p : patterns) {
    const Bytes b(p.begin(), p.end());
    for (int32_t count = 0; count + 7 <= int32_t(b.size()); ++count)
      ASSERT_EQ(Found(Bytes(b.begin(), b.begin() + count + 7), count),
                PlainSearch(b, count))
          << p.substr(0, 20) << " count " << count;
  }
}

// ---------------------------------------------------------------------------
// The search for either header, with each instruction set that the
// processor runs, against a plain search

int32_t PlainEitherSearch(const Bytes& b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (std::memcmp(b.data() + i, kFragmentMagic, 8) == 0 ||
        std::memcmp(b.data() + i, kFrameSignature, 8) == 0)
      return int32_t(i);
  }
  return -1;
}

// The first hit of `level` over exactly count + 7 readable bytes; the
// level in use without one.
int32_t FoundEither(std::optional<SearchLevel> level, const Bytes& bytes,
                    size_t count) {
  GuardedBytes guarded(Bytes(bytes.begin(), bytes.begin() + long(count + 7)));
  const uint8_t* hit =
      level ? FindMagicOrSignatureWith(*level, guarded.data(), count)
            : FindMagicOrSignature(guarded.data(), count);
  return hit == nullptr ? -1 : int32_t(hit - guarded.data());
}

// Each level that the processor runs, and the one in use.
std::vector<std::optional<SearchLevel>> LevelsHere() {
  std::vector<std::optional<SearchLevel>> levels = {std::nullopt};
  for (SearchLevel level : {SearchLevel::kBytes, SearchLevel::kSse2,
                            SearchLevel::kAvx2, SearchLevel::kAvx512}) {
    if (ProcessorRuns(level)) levels.push_back(level);
  }
  return levels;
}

TEST(FindMagicOrSignature, EveryLevelFindsTheFirstHeaderAtEveryPlace) {
  // Random bytes of the four filter letters, with a header of either kind
  // planted at every offset of a buffer longer than two wide blocks, and
  // near misses ("MRVNFILx", "IDHEADEx") in front of it.
  std::mt19937 rng(11);
  const char letters[] = "MIERVNDHx";
  for (const std::optional<SearchLevel>& level : LevelsHere()) {
    for (size_t at = 0; at < 200; ++at) {
      Bytes b(220);
      for (uint8_t& c : b) c = uint8_t(letters[rng() % 9]);
      const char* header = at % 2 ? "MRVNFILE" : "IDHEADER";
      std::memcpy(b.data() + at, header, 8);
      for (size_t count : {at, at + 1, size_t(213)}) {
        ASSERT_EQ(FoundEither(level, b, count), PlainEitherSearch(b, count))
            << "level " << (level ? int(*level) : -1) << " header at " << at
            << " count " << count;
      }
    }
  }
}

TEST(FindMagicOrSignature, EveryLevelPassesOverNearMisses) {
  // Buffers full of first and eighth bytes that pass the filter, and of
  // the two headers cut short, over every count the buffer allows.
  const std::string patterns[] = {
      [] {
        std::string s;
        while (s.size() < 400) s += "MxxxxxxE";
        return s;
      }(),
      [] {
        std::string s;
        while (s.size() < 400) s += "MRVNFILxIDHEADEx";
        return s;
      }(),
      std::string(393, 'I') + "IDHEADER",
      std::string(200, 'M') + "MRVNFILE" + std::string(192, 'E'),
  };
  for (const std::optional<SearchLevel>& level : LevelsHere()) {
    for (const std::string& p : patterns) {
      const Bytes b(p.begin(), p.end());
      for (size_t count = 0; count + 7 <= b.size(); ++count)
        ASSERT_EQ(FoundEither(level, b, count), PlainEitherSearch(b, count))
            << "level " << (level ? int(*level) : -1) << " " << p.substr(0, 16)
            << " count " << count;
    }
  }
}

}  // namespace
}  // namespace frg::test
