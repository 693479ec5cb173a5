// The sample maker: intact files are sound chains to the end, every damage
// kind sits where the manifest says, the manifest's kept frames are what a
// salvage by the engine's own header check finds, no signature turns up by
// accident, the same seed gives the same bytes, trees spread over nested
// folders, the manifest text reads back, disk images place their pieces
// apart as their placements say and leave zero filler as holes, and the
// program: its arguments, its usage, and its messages about unknown
// options and files that cannot be made.
//
// The reference walk and scan below follow the salvage's rules on whole
// files in memory, with frg::CheckFrameHeader and frg::GetFrameLengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "recovery/base/fragment_format.h"
#include "recovery/base/frame_scan.h"
#include "tests/child_process.h"
#include "tests/test_support.h"
#include "tools/forge.h"
#include "tools/forge_bytes.h"

namespace frg::test {
namespace {

using forge::Damage;
using forge::DataRange;
using forge::FileRecipe;
using forge::FileRecord;
using forge::ForgedFile;
using forge::KeptFrame;

// ---------------------------------------------------------------------------
// Reference salvage over bytes in memory

struct Walk {
  // Everything before this offset can be copied unchanged. It stays 0 when the file header itself
  // is bad, since then no prefix is worth keeping.
  uint64_t prefix_end = 0;
  uint64_t position = 0;  // where the scan would start
};

// The kept frames stand in file order. `found` also counts signatures whose header or length was
// refused, so it is never smaller than the number of kept frames.
struct Scan {
  std::vector<KeptFrame> kept;
  uint32_t found = 0;
};

// The walk behind a valid file header: follows the chain while the header
// check passes and the frame ends before EOF within the size limit.
Walk WalkChain(const Bytes& file, int32_t kind) {
  // The caller must have checked the file header first: a file shorter than kFragmentHeaderSize
  // would make the unsigned subtraction below wrap around.
  Walk walk;
  uint64_t pos = kFragmentHeaderSize;
  for (;;) {
    // Both fields are set before the checks, so a stop at any of them leaves the prefix ending at
    // the start of the frame that stopped the walk.
    walk.prefix_end = pos;
    walk.position = pos;
    // The walk only moves on to ends below the file size, so this difference cannot wrap. In a
    // 100-byte file 44 bytes are left at offset 56, and the walk stops there with a prefix of 56.
    if (file.size() - pos <= kFrameProbeSize) return walk;
    if (CheckFrameHeader(file.data() + pos) < 0) return walk;
    const FrameLengths lengths = GetFrameLengths(file.data() + pos, kind);
    const uint64_t end = pos + lengths.frame_length;
    // A frame that ends exactly at EOF stops the walk too. With a last frame at 900 of 100 bytes
    // in a 1000-byte file, the prefix ends at 900 even though the frame is sound. The scan must
    // then find nothing more, or an intact file would get a copy.
    if (end >= file.size() ||
        lengths.frame_length - lengths.header_length > MaxFrameData) {
      // The scan starts behind this header, so the signature that stopped the walk is not counted
      // again, while the bytes where its data should be are still searched.
      walk.position = pos + lengths.header_length;
      return walk;
    }
    pos = end;
  }
}

// The scan from `pos`: every signature with more than 48 bytes behind it,
// kept when its header passes and its frame fits.
Scan ScanFrom(const Bytes& file, uint64_t pos, int32_t kind) {
  Scan scan;
  // The first test also protects the subtraction in the second from wrapping. A rest of 1024 bytes
  // or fewer is not searched at all, even if it holds sound frames.
  if (file.size() <= pos || file.size() - pos <= 1024) return scan;
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()),
                               file.size());
  // The length is given, so the search compares exactly 8 bytes and does not depend on a
  // terminator behind the signature.
  const std::string_view signature(kFrameSignature, 8);
  for (;;) {
    const size_t p = bytes.find(signature, pos);
    // Hits come in rising order, so once one has too few bytes behind it, all later ones would
    // have fewer still, and the scan can end here.
    if (p == std::string_view::npos || file.size() - p <= kFrameProbeSize)
      return scan;
    // Counted before the header check: a signature with a broken header still shows up in the
    // number that the log reports as found.
    ++scan.found;
    if (CheckFrameHeader(file.data() + p) < 0) {
      // Nothing in a broken header can be used as a length, so the search goes on right behind the
      // 8 signature bytes.
      pos = p + 8;
      continue;
    }
    const FrameLengths lengths = GetFrameLengths(file.data() + p, kind);
    const uint64_t end = p + lengths.frame_length;
    // Here a frame that ends exactly at EOF is accepted, unlike in WalkChain, which stops at one.
    // Using the same comparison in both would lose the last frame of a repaired file.
    if (end > file.size() ||
        lengths.frame_length - lengths.header_length > MaxFrameData) {
      // The header passed but its length is unusable, so only the header is skipped. Sound frames
      // inside the range that it claims can still be found.
      pos = p + lengths.header_length;
      continue;
    }
    // The cast cannot lose bits: the data is at most MaxFrameData here, and the header adds only a
    // few dozen bytes.
    const uint32_t size = static_cast<uint32_t>(lengths.frame_length);
    scan.kept.push_back({p, size, forge::Fnv1a64(file.data() + p, size)});
    // The search resumes behind the whole frame, so a signature inside the data of a kept frame
    // would be neither counted nor kept.
    pos = end;
  }
}

// Lists raw signature hits without looking at headers or lengths. Comparing this list with a chain
// of headers shows both a signature that slipped into frame data and a header that is missing.
std::vector<uint64_t> SignatureOffsets(const Bytes& file) {
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()),
                               file.size());
  std::vector<uint64_t> offsets;
  // The search moves on by one byte only, so no hit can be stepped over, wherever it lies.
  for (size_t p = bytes.find(kFrameSignature, 0, 8);
       p != std::string_view::npos; p = bytes.find(kFrameSignature, p + 1, 8))
    offsets.push_back(p);
  return offsets;
}

// Frame headers of a sound chain from `pos` that must end exactly at `end`;
// each header classifies as `kind`.
std::vector<uint64_t> ChainTo(const Bytes& file, uint64_t pos, uint64_t end,
                              int32_t kind) {
  // The checks in here are EXPECT and not ASSERT because a fatal assertion can only stand in a
  // function that returns void. After a failure the headers collected so far are returned.
  std::vector<uint64_t> headers;
  while (pos < end) {
    EXPECT_GE(end - pos, kShortHeaderSize) << "at " << pos;
    // Ends the loop after the failed check above, before the length fields of a header that does
    // not fit are read.
    if (end - pos < kShortHeaderSize) break;
    Bytes probe(file.begin() + pos,
                file.begin() + std::min<uint64_t>(pos + 48, file.size()));
    // For example, a 40-byte frame at the very end of the file gives 40 real bytes and 8 zeros,
    // which keeps the check from reading past the vector.
    probe.resize(48, 0);  // the check reads 48 bytes; a short last frame
    EXPECT_EQ(CheckFrameHeader(probe.data()), kind) << "at " << pos;
    const FrameLengths lengths = GetFrameLengths(file.data() + pos, kind);
    EXPECT_LE(lengths.frame_length - lengths.header_length, MaxFrameData);
    headers.push_back(pos);
    // A wrong length can carry `pos` beyond `end`. The loop then stops, and the comparison below
    // reports the overshoot.
    pos += lengths.frame_length;
  }
  EXPECT_EQ(pos, end) << "the chain does not end where it should";
  return headers;
}

std::vector<uint64_t> ChainToEnd(const Bytes& file, uint64_t pos,
                                 int32_t kind) {
  return ChainTo(file, pos, file.size(), kind);
}

// Together with the fact that a seed fixes the bytes, this text is enough to forge a failing file
// again by hand.
std::string Describe(const FileRecipe& recipe) {
  std::ostringstream text;
  text << forge::DamageName(recipe.damage) << " kind " << recipe.kind
       << " data " << recipe.frame_data.min << "-" << recipe.frame_data.max
       << " size " << recipe.size << " seed " << recipe.seed;
  return text.str();
}

// With no data at all a frame is just its header, so headers follow each other directly and the
// last frame can be shorter than the 48 bytes that the header check reads.
constexpr DataRange kTinyFrames{0, 0};
constexpr DataRange kSmallFrames{0, 100};
constexpr DataRange kMediumFrames{0, 6000};
// Minimum and maximum are both the limit. Such frames must still pass, since the checks refuse
// only sizes above MaxFrameData.
constexpr DataRange kFullFrames{MaxFrameData, MaxFrameData};

// ---------------------------------------------------------------------------
// Intact files

struct IntactCase {
  int32_t kind;
  DataRange data;
  // A target and not an exact size: the file ends with the frame that reaches it.
  uint64_t size;
};

std::string KindName(int32_t kind) {
  return kind == kFormatSized ? "sized" : "short";
}

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter in failure messages, in place of a dump of its bytes.
void PrintTo(const IntactCase& c, std::ostream* out) {
  *out << KindName(c.kind) << " data " << c.data.min << "-" << c.data.max
       << " size " << c.size;
}

class ForgeIntact : public ::testing::TestWithParam<IntactCase> {};

// The file is read in three independent ways, as a strict chain, as a list of raw signatures, and
// by the reference walk and scan. The record must agree with all of them.
TEST_P(ForgeIntact, IsASoundChainToTheEnd) {
  const IntactCase& c = GetParam();
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    const FileRecipe recipe{c.kind, Damage::kNone, c.size, c.data, seed};
    SCOPED_TRACE(Describe(recipe));
    const ForgedFile forged = forge::ForgeToMemory(recipe);
    const Bytes& file = forged.bytes;
    ASSERT_GE(file.size(), kFragmentHeaderSize);
    ASSERT_TRUE(CheckFragmentHeader(file.data()));
    EXPECT_EQ(FragmentHeaderKind(file.data()), c.kind);
    const std::vector<uint64_t> chain =
        ChainToEnd(file, kFragmentHeaderSize, c.kind);
    // Equality works in both directions: no signature hides in frame data, and no header of the
    // chain lacks one.
    EXPECT_EQ(SignatureOffsets(file), chain);
    // At the target or past it by less than one frame.
    EXPECT_GE(file.size(), c.size);
    // The last frame starts before the target and adds at most a 48-byte header and the largest
    // data size. For a target of 20000 with empty frames the limit is 20048.
    EXPECT_LE(file.size(), c.size + 48 + c.data.max);

    const FileRecord& record = forged.record;
    EXPECT_EQ(record.size, file.size());
    EXPECT_EQ(record.damage_at, forge::kNoDamage);
    // The walk stops at the frame that touches EOF, so the prefix of an intact file ends where its
    // last frame starts, or right behind the file header when there are no frames.
    EXPECT_EQ(record.prefix_end,
              chain.empty() ? kFragmentHeaderSize : chain.back());
    EXPECT_FALSE(record.expect_copy);
    EXPECT_TRUE(record.kept.empty());
    const Walk walk = WalkChain(file, c.kind);
    EXPECT_EQ(walk.prefix_end, record.prefix_end);
    // The scan begins behind the last header and must keep nothing. This is what makes
    // `expect_copy` false for an intact file.
    EXPECT_TRUE(ScanFrom(file, walk.position, c.kind).kept.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgeIntact,
    ::testing::Values(IntactCase{kFormatShort, kTinyFrames, 20000},
                      IntactCase{kFormatSized, kTinyFrames, 20000},
                      IntactCase{kFormatShort, kSmallFrames, 50000},
                      IntactCase{kFormatSized, kSmallFrames, 50000},
                      IntactCase{kFormatShort, {1000, 5000}, 200000},
                      IntactCase{kFormatSized, kMediumFrames, 200000},
                      IntactCase{kFormatSized, kFullFrames, 3 << 20},
                      // Only the file header, and one frame.
                      IntactCase{kFormatShort, kSmallFrames, 56},
                      IntactCase{kFormatSized, kSmallFrames, 100}));

// Headers vary where the format lets them: every HeaderSize of the sized
// generation, and short headers with 40, 44 or 48 at offset 8.
TEST(ForgeHeaders, VaryTheFieldsThatDoNotDecideTheGeneration) {
  // Frames take at most 148 bytes here, so 100000 bytes hold more than 670 of them, plenty for
  // each header size to turn up. The fixed seed keeps the outcome the same on each run.
  const FileRecipe sized{kFormatSized, Damage::kNone, 100000, kSmallFrames, 7};
  const Bytes sized_file = forge::ForgeToMemory(sized).bytes;
  std::set<uint32_t> header_sizes;
  for (uint64_t at : ChainToEnd(sized_file, 56, kFormatSized))
    header_sizes.insert(LoadLE32(sized_file.data() + at + 8));
  // Comparing whole sets also fails on a header size outside the four, not just on a missing one.
  EXPECT_EQ(header_sizes, (std::set<uint32_t>{36, 40, 44, 48}));

  const FileRecipe short_recipe{kFormatShort, Damage::kNone, 100000,
                                kSmallFrames, 7};
  const Bytes short_file = forge::ForgeToMemory(short_recipe).bytes;
  std::set<uint32_t> sized_looking;
  // In a short header the word at offset 8 is no header size, yet it may look like one. ChainToEnd
  // has already checked that these headers still classify as short, so the word alone must not
  // decide the generation.
  for (uint64_t at : ChainToEnd(short_file, 56, kFormatShort)) {
    const uint32_t word = LoadLE32(short_file.data() + at + 8);
    // Of the values that are header sizes in the other generation, 36 is the one that must not
    // occur here.
    EXPECT_NE(word, 36u);
    if (word == 40 || word == 44 || word == 48) sized_looking.insert(word);
  }
  EXPECT_EQ(sized_looking.size(), 3u);
}

// ---------------------------------------------------------------------------
// Damaged files

struct DamageCase {
  Damage damage;
  int32_t kind;
  DataRange data;
  uint64_t size;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
  *out << forge::DamageName(c.damage) << " " << KindName(c.kind) << " data "
       << c.data.min << "-" << c.data.max << " size " << c.size;
}

class ForgeDamage : public ::testing::TestWithParam<DamageCase> {
 protected:
  // What the damage point of each kind holds.
  static void ExpectDamageAt(const Bytes& file, const FileRecord& record) {
    // A bad file header has no damaged frame to look at, so the checks on a signature and on
    // lengths below do not apply.
    if (record.damage == Damage::kBadHeader) {
      EXPECT_EQ(record.damage_at, 0u);
      EXPECT_FALSE(CheckFragmentHeader(file.data()));
      return;
    }
    // A failed ASSERT leaves only this helper. The calling test runs on and reports its own checks
    // as well.
    ASSERT_TRUE(CheckFragmentHeader(file.data()));
    const uint64_t at = record.damage_at;
    // Guards the comparison below, which reads 8 bytes at the damage point.
    ASSERT_LE(at + 8, file.size());
    ASSERT_EQ(std::memcmp(file.data() + at, kFrameSignature, 8), 0);
    Bytes probe(file.begin() + at,
                file.begin() + std::min<uint64_t>(at + 48, file.size()));
    // A truncated file may hold as little as the signature of its last frame. Zeros stand in for
    // the missing header bytes, and the lengths are then read from this buffer and never from
    // beyond the file.
    probe.resize(48, 0);
    const FrameLengths lengths = GetFrameLengths(probe.data(), record.kind);
    const uint64_t data_size = lengths.frame_length - lengths.header_length;
    switch (record.damage) {
      // Only the header check fails here, so both the walk and the scan give up on the frame
      // before they look at its length.
      case Damage::kBrokenChain:
        EXPECT_EQ(CheckFrameHeader(probe.data()), -1);
        break;
      // The header is sound and the size is within the limit, so EOF alone gives the damage away.
      // A frame of 200 bytes at 2900 in a 3000-byte file would end at 3100.
      case Damage::kSizePastEnd:
        EXPECT_EQ(CheckFrameHeader(probe.data()), record.kind);
        EXPECT_LE(data_size, MaxFrameData);
        EXPECT_GT(at + lengths.frame_length, file.size());
        break;
      // The size limit alone must refuse this frame. Whether it would also run past EOF is left
      // open, since that depends on the size of the file.
      case Damage::kOversizedFrame:
        EXPECT_EQ(CheckFrameHeader(probe.data()), record.kind);
        EXPECT_GT(data_size, MaxFrameData);
        break;
      // The header check is not asked for its verdict, because a header that was itself cut and
      // filled up with zeros need not pass.
      case Damage::kTruncatedTail:
        EXPECT_LE(data_size, MaxFrameData);
        EXPECT_GT(at + lengths.frame_length, file.size());
        EXPECT_GE(file.size(), at + 8) << "cut inside the signature";
        break;
      // Reached by Damage::kNone, which has no damage point. A bad file header has already
      // returned above.
      default:
        ADD_FAILURE() << "no damage point expected";
    }
  }
};

// The forger writes its record while it plants the damage, and the reference salvage sees only the
// finished bytes. Agreement between the two is what lets other tests rely on the manifest.
TEST_P(ForgeDamage, SitsWhereTheManifestSaysAndKeepsWhatTheScanFinds) {
  const DamageCase& c = GetParam();
  // Enough seeds to meet the damage right behind the file header too.
  for (uint64_t seed = 1; seed <= 16; ++seed) {
    const FileRecipe recipe{c.kind, c.damage, c.size, c.data, seed};
    SCOPED_TRACE(Describe(recipe));
    const ForgedFile forged = forge::ForgeToMemory(recipe);
    const Bytes& file = forged.bytes;
    const FileRecord& record = forged.record;
    // Fatal, because the offsets in the record mean nothing if it describes a file of another
    // size.
    ASSERT_EQ(record.size, file.size());
    ExpectDamageAt(file, record);

    // The good prefix and the frames that the scan keeps.
    const bool header_valid = c.damage != Damage::kBadHeader;
    // Without a valid file header there is no chain to follow: the prefix is empty and the scan
    // starts right behind the 56 header bytes.
    const Walk walk = header_valid ? WalkChain(file, c.kind) : Walk{0, 56};
    EXPECT_EQ(record.prefix_end, walk.prefix_end);
    // The walk reaches the damage point, unless 48 bytes or fewer are left
    // there (a frame cut inside its header ends the walk a frame early).
    if (header_valid && walk.prefix_end != record.damage_at) {
      // Example: a 40-byte frame at 2910 is followed by one cut down to 8 bytes at 2950, so the
      // file has 2958 bytes. At 2910 only 48 are left, and the walk stops there instead of at
      // 2950.
      EXPECT_EQ(c.damage, Damage::kTruncatedTail);
      EXPECT_LE(file.size() - walk.prefix_end, kFrameProbeSize);
    }
    const Scan scan = ScanFrom(file, walk.position, c.kind);
    // Offset, size and hash of each frame are compared, in file order, so a frame that is found in
    // the right place with other contents fails as well.
    EXPECT_EQ(record.kept, scan.kept);
    EXPECT_EQ(record.found, scan.found);
    EXPECT_EQ(record.frame_count, record.kept.size());
    EXPECT_EQ(record.expect_copy, !record.kept.empty());
    // Behind a truncated tail there is nothing left to salvage. The other damage kinds must leave
    // sound frames behind them, or the case would not test a repair.
    EXPECT_EQ(record.expect_copy, c.damage != Damage::kTruncatedTail);

    // Signatures stand only at planted headers: the sound chain up to the
    // damage point, the damaged header, and the sound frames behind the
    // damage up to EOF.
    std::vector<uint64_t> expected;
    if (header_valid) {
      // The chain has to end exactly at the damage point, which shows that the damage starts on a
      // frame boundary and not inside a frame.
      expected = ChainTo(file, 56, record.damage_at, c.kind);
      expected.push_back(record.damage_at);
    }
    if (!record.kept.empty()) {
      // The scan ignores a rest of 1024 bytes or fewer, so a shorter tail would be lost and the
      // promised copy would never be made.
      EXPECT_GT(file.size() - record.kept.front().offset, 1024u);
      const std::vector<uint64_t> tail =
          ChainToEnd(file, record.kept.front().offset, c.kind);
      expected.insert(expected.end(), tail.begin(), tail.end());
    }
    // The parts were appended in file order, so the list is already ascending like the offsets it
    // is compared with.
    EXPECT_EQ(SignatureOffsets(file), expected);
  }
}

std::vector<DamageCase> DamageCases() {
  std::vector<DamageCase> cases;
  for (Damage damage : forge::kAllDamages) {
    // Intact files have their own tests, and ExpectDamageAt reports a failure for them.
    if (damage == Damage::kNone) continue;
    for (int32_t kind : {kFormatShort, kFormatSized}) {
      // Even a small file holds many frames when they have no data, so the damage can fall at many
      // places between headers that touch each other.
      cases.push_back({damage, kind, kTinyFrames, 3000});
      cases.push_back({damage, kind, kSmallFrames, 40000});
      cases.push_back({damage, kind, kMediumFrames, 100000});
    }
  }
  // Frames of the largest size: behind a size-past-end header they are cut
  // down to fit, and the oversized header's frames follow whole.
  cases.push_back({Damage::kSizePastEnd, kFormatShort, kFullFrames, 4 << 20});
  cases.push_back(
      {Damage::kOversizedFrame, kFormatSized, kFullFrames, 4 << 20});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgeDamage,
                         ::testing::ValuesIn(DamageCases()));

// ---------------------------------------------------------------------------
// Signature breaking in frame data

Bytes Signature() { return Bytes(kFrameSignature, kFrameSignature + 8); }

// Feeds `run` to a DataStream in chunks split at `cuts`.
Bytes BreakInChunks(Bytes run, const std::vector<size_t>& cuts) {
  // One stream serves all the chunks, because it has to remember the end of one chunk to notice a
  // signature that is completed in the next.
  forge::DataStream stream;
  size_t from = 0;
  // The cuts must be ascending and within the run, since `cut - from` is unsigned. Equal cuts are
  // allowed and feed an empty chunk.
  for (size_t cut : cuts) {
    stream.BreakSignatures(run.data() + from, cut - from);
    from = cut;
  }
  stream.BreakSignatures(run.data() + from, run.size() - from);
  return run;
}

TEST(ForgeDataStream, BreaksEverySignatureAlsoAcrossChunks) {
  Bytes run(40, 'x');
  // The two signatures fill bytes 3 to 10 and 20 to 27 of the run.
  std::copy_n(Signature().begin(), 8, run.begin() + 3);
  std::copy_n(Signature().begin(), 8, run.begin() + 20);
  // A false start: a matcher that fails at the second "I" and does not take that same byte as a
  // new beginning would miss this signature.
  run[19] = 'I';  // "IIDHEADER"
  for (size_t split = 0; split <= run.size(); ++split) {
    // The second cut gives either an empty chunk or one of two bytes. With cuts at 5 and 7 the
    // first signature, from byte 3 to 10, is spread over three chunks.
    for (size_t second : {split, std::min(split + 2, run.size())}) {
      SCOPED_TRACE("chunks cut at " + std::to_string(split) + " and " +
                   std::to_string(second));
      const Bytes out = BreakInChunks(run, {split, second});
      EXPECT_TRUE(SignatureOffsets(out).empty());
      size_t changed = 0;
      for (size_t i = 0; i < run.size(); ++i) changed += out[i] != run[i];
      // A signature must be broken by changing a single byte, and the filler around it has to stay
      // as it was.
      EXPECT_EQ(changed, 2u) << "one byte per signature";
    }
  }
}

TEST(ForgeDataStream, RestartForgetsTheBytesBeforeAHeader) {
  forge::DataStream stream;
  const Bytes signature = Signature();
  Bytes before(signature.begin(), signature.begin() + 4);  // "IDHE"
  stream.BreakSignatures(before.data(), before.size());
  // In a file a header stands between these two runs of data, so they never touch. Without the
  // restart "IDHE" and "ADER" would count as one signature and a byte would be changed for no
  // reason.
  stream.Restart();
  Bytes after(signature.begin() + 4, signature.end());  // "ADER"
  const Bytes untouched = after;
  stream.BreakSignatures(after.data(), after.size());
  EXPECT_EQ(after, untouched);
}

// ---------------------------------------------------------------------------
// Determinism

TEST(ForgeDeterminism, SameSeedSameBytesOtherSeedOtherBytes) {
  // Each damage kind is tried in both generations, since a random choice that does not come from
  // the seed could hide in the code of a single kind.
  for (Damage damage : forge::kAllDamages) {
    for (int32_t kind : {kFormatShort, kFormatSized}) {
      const FileRecipe recipe{kind, damage, 30000, kMediumFrames, 99};
      SCOPED_TRACE(Describe(recipe));
      const ForgedFile first = forge::ForgeToMemory(recipe);
      const ForgedFile again = forge::ForgeToMemory(recipe);
      EXPECT_EQ(first.bytes, again.bytes);
      EXPECT_EQ(first.record, again.record);
      FileRecipe other = recipe;
      other.seed = 100;
      EXPECT_NE(first.bytes, forge::ForgeToMemory(other).bytes);
    }
  }
}

// ---------------------------------------------------------------------------
// Trees

int Depth(const std::string& path) {
  // Counts separators, so a folder directly in the root has depth 0 and "a/b" has depth 1.
  return static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

// Plans and records use '/', while a directory listing uses the platform's separator. Where the
// two are the same, this changes nothing.
std::string Native(const std::string& path) {
  return std::filesystem::path(path).make_preferred().string();
}

struct ForgedTree {
  forge::TreePlan plan;
  std::vector<FileRecord> records;
  forge::ForgeTotals totals;
};

ForgedTree ForgeTreeAt(const forge::TreeRecipe& recipe,
                       const std::string& root) {
  ForgedTree tree;
  // The plan is made separately from the same recipe and is not handed to ForgeTree. Comparing it
  // with the disk therefore also checks that planning gives the same result twice.
  tree.plan = forge::PlanTree(recipe);
  forge::ManifestCollector manifest;
  std::string error;
  EXPECT_TRUE(forge::ForgeTree(recipe, root, &manifest, &tree.totals, &error))
      << error;
  tree.records = std::move(manifest.records());
  return tree;
}

TEST(ForgeTree, SpreadsFilesOverNestedFoldersWithMixedDamage) {
  TempDir tmp;
  forge::TreeRecipe recipe;
  recipe.seed = 5;
  recipe.files = 40;
  recipe.folders = 7;
  recipe.size = 1 << 20;
  recipe.frame_data = {0, 3000};
  const ForgedTree tree = ForgeTreeAt(recipe, tmp.path() + "tree");

  // Counts: the files on disk are the plan's, one manifest record each.
  std::vector<std::string> planned;
  for (const auto& entry : tree.plan.files)
    planned.push_back(Native(entry.path));
  // The lists are compared element by element, so the plan has to be put into the order of the
  // listing.
  std::sort(planned.begin(), planned.end());
  EXPECT_EQ(ListFilesRecursive(tmp.path() + "tree"), planned);
  ASSERT_EQ(tree.records.size(), 40u);
  EXPECT_EQ(tree.totals.files, 40u);
  EXPECT_EQ(tree.totals.folders, 7u);
  ASSERT_EQ(tree.plan.folders.size(), 7u);
  for (const std::string& folder : tree.plan.folders)
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "tree/" + folder));

  // Spread: every folder and the root hold a file; folders nest.
  std::set<std::string> holding;
  // For a file in the root `rfind` gives npos, and npos + 1 is 0, so the root is entered as an
  // empty string. Seven folders and the root make the 8 expected below.
  for (const auto& entry : tree.plan.files)
    holding.insert(entry.path.substr(0, entry.path.rfind('/') + 1));
  EXPECT_EQ(holding.size(), 8u);
  int deepest = 0;
  for (const std::string& folder : tree.plan.folders)
    deepest = std::max(deepest, Depth(folder));
  EXPECT_GE(deepest, 1);

  // Mix: every damage kind and both generations among the files the walk
  // takes; letter cases of ".FRG" and names the walk passes over.
  std::set<std::pair<Damage, int32_t>> kinds;
  std::set<std::string> extensions;
  uint64_t passed_over = 0;
  uint64_t bytes = 0;
  for (const FileRecord& record : tree.records) {
    SCOPED_TRACE(record.path);
    EXPECT_EQ(record.collected, forge::IsFragmentPath(record.path));
    EXPECT_EQ(record.size,
              std::filesystem::file_size(tmp.path() + "tree/" + record.path));
    bytes += record.size;
    // Only files that the walk takes count towards the mix. A damage kind that occurred just in a
    // passed-over file would never reach the salvage.
    if (record.collected) {
      kinds.insert({record.damage, record.kind});
      // The extension keeps its letter case, so "FRG", "frg" and "Frg" count as three.
      extensions.insert(record.path.substr(record.path.rfind('.')));
    } else {
      ++passed_over;
      // The name decides before the contents do: even a damaged file gets no copy if the walk does
      // not take it.
      EXPECT_FALSE(record.expect_copy);
      EXPECT_TRUE(record.kept.empty());
    }
  }
  // Six damage values, with kNone among them, times two generations.
  EXPECT_EQ(kinds.size(), 12u);
  EXPECT_GE(extensions.size(), 3u);
  EXPECT_GT(passed_over, 0u);
  EXPECT_EQ(tree.totals.fragment_files, 40u - passed_over);
  EXPECT_EQ(tree.totals.bytes, bytes);
}

TEST(ForgeTree, OneDamageAndOneKindWhenAsked) {
  TempDir tmp;
  forge::TreeRecipe recipe;
  recipe.files = 9;
  recipe.folders = 2;
  recipe.size = 200000;
  recipe.kind = kFormatSized;
  recipe.damage = Damage::kSizePastEnd;
  const ForgedTree tree = ForgeTreeAt(recipe, tmp.path() + "t");
  ASSERT_EQ(tree.records.size(), 9u);
  // The fixed choice must hold for all the files, also for those whose names the walk passes over.
  for (const FileRecord& record : tree.records) {
    EXPECT_EQ(record.damage, Damage::kSizePastEnd);
    EXPECT_EQ(record.kind, kFormatSized);
  }
}

TEST(ForgeTree, SameSeedSameTree) {
  TempDir tmp;
  forge::TreeRecipe recipe;
  recipe.seed = 11;
  recipe.files = 12;
  recipe.folders = 3;
  recipe.size = 300000;
  const ForgedTree first = ForgeTreeAt(recipe, tmp.path() + "a");
  const ForgedTree second = ForgeTreeAt(recipe, tmp.path() + "b");
  // The trees lie under different roots, so the records can be equal only because their paths are
  // relative to the root.
  EXPECT_EQ(first.records, second.records);
  for (const FileRecord& record : first.records) {
    EXPECT_EQ(ReadBytes(tmp.path() + "a/" + record.path),
              ReadBytes(tmp.path() + "b/" + record.path))
        << record.path;
  }
}

// ---------------------------------------------------------------------------
// Manifest text

TEST(ForgeManifest, ReadsBackWhatItWrote) {
  std::vector<FileRecord> written;
  for (Damage damage : forge::kAllDamages) {
    FileRecipe recipe{kFormatSized, damage, 20000, kMediumFrames, 3};
    // The spaces in folder and file name test that the path is read up to the end of its line and
    // not up to the next blank.
    written.push_back(forge::ForgeToMemory(recipe, "a folder/f 1.Frg").record);
  }
  // A name that the walk does not take, with a space at its end that reading must not trim.
  written.push_back(forge::ForgeToMemory({}, "x/notes.frg.bak ").record);
  std::stringstream text;
  forge::ManifestWriter writer(text);
  for (const FileRecord& record : written) {
    // The file line comes first, because it states how many frame lines follow, and the reader
    // counts on that number.
    writer.BeginFile(record);
    for (const KeptFrame& frame : record.kept) writer.AddFrame(frame);
  }
  std::vector<FileRecord> read;
  std::string error;
  ASSERT_TRUE(forge::ReadManifest(text, &read, &error)) << error;
  EXPECT_EQ(read, written);
}

struct BadManifest {
  const char* text;
  // The whole message, with its line number, so a change of wording fails too.
  const char* error;
};

void PrintTo(const BadManifest& c, std::ostream* out) { *out << c.error; }

class ForgeManifestErrors : public ::testing::TestWithParam<BadManifest> {};

TEST_P(ForgeManifestErrors, NameTheLine) {
  std::istringstream in(GetParam().text);
  std::vector<FileRecord> records;
  std::string error;
  EXPECT_FALSE(forge::ReadManifest(in, &records, &error));
  EXPECT_EQ(error, GetParam().error);
}

// Promises one frame line. Used alone it tests the missing line, and with a frame line appended it
// tests how that line is parsed.
constexpr char kFileLine[] =
    "file kind=1 damage=broken-chain size=9000 damage-at=100 prefix-end=100 "
    "found=2 frames=1 copy=1 collected=1 path=a.FRG\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgeManifestErrors,
    ::testing::Values(
        BadManifest{"frame 1 2 0123456789abcdef\n",
                    "line 1: frame line without a file that expects it"},
        BadManifest{"# c\nfile kind=1 damage=none path=a\nframe 1 2 3\n",
                    "line 3: frame line without a file that expects it"},
        BadManifest{kFileLine, "line 2: frame lines missing at the end"},
        BadManifest{"file kind=1 damage=torn path=a\n",
                    "line 1: bad file line"},
        BadManifest{"file kind=1 colour=red path=a\n", "line 1: bad file line"},
        BadManifest{"file kind=1 damage=none\n", "line 1: bad file line"},
        BadManifest{"files kind=1\n", "line 1: unknown line"}));

TEST(ForgeManifest, FrameLinesNeedThreeFields) {
  for (const char* frame :
       {"frame 8 9 abc\n", "frame 8 9\n", "frame 8 9 0123456789abcdef 1\n",
        "frame 8 x 0123456789abcdef\n"}) {
    std::istringstream in(std::string(kFileLine) + frame);
    std::vector<FileRecord> records;
    std::string error;
    EXPECT_FALSE(forge::ReadManifest(in, &records, &error)) << frame;
    EXPECT_EQ(error, "line 2: bad frame line") << frame;
  }
}

// ---------------------------------------------------------------------------
// Names and ranges

TEST(ForgeNames, DataRanges) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t min, max;
  };
  // A single number sets both ends of the range. The limit 1048576 is accepted and one more is
  // not, and the last text is a number too large for 32 bits.
  const Case cases[] = {
      {"0-100", true, 0, 100},
      {"42", true, 42, 42},
      {"1048576", true, MaxFrameData, MaxFrameData},
      {"1048577", false, 0, 0},
      {"5-2", false, 0, 0},
      {"", false, 0, 0},
      {"a", false, 0, 0},
      {"-5", false, 0, 0},
      {"1-", false, 0, 0},
      {"1-2-3", false, 0, 0},
      {"99999999999", false, 0, 0},
  };
  for (const Case& c : cases) {
    // None of the cases expects 7, so a parser that reports success without setting the range is
    // noticed.
    DataRange range{7, 7};
    std::string error;
    EXPECT_EQ(forge::ParseDataRange(c.text, &range, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(range.min, c.min) << c.text;
      EXPECT_EQ(range.max, c.max) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(ForgeNames, FragmentNamesAsTheWalkTakesThem) {
  // Letter case does not matter, and only the end of the last path component counts. A file named
  // just ".frg" is taken, although std::filesystem sees no extension in such a name.
  const std::pair<const char*, bool> cases[] = {
      {"a.FRG", true}, {"a.frg", true},          {"d/b.Frg", true},
      {".frg", true},  {"a.frg.bak", false},     {"a.frgx", false},
      {"a", false},    {"dir.frg/a.txt", false}, {"a.fr", false},
  };
  for (const auto& [name, taken] : cases)
    EXPECT_EQ(forge::IsFragmentPath(name), taken) << name;
}

TEST(ForgeNames, DamageNamesRoundTrip) {
  for (Damage damage : forge::kAllDamages) {
    Damage parsed = Damage::kNone;
    ASSERT_TRUE(forge::ParseDamage(forge::DamageName(damage), &parsed));
    EXPECT_EQ(parsed, damage);
  }
  Damage parsed;
  // "mixed" describes a choice over several files and is no damage of its own, so it must not
  // parse as one.
  EXPECT_FALSE(forge::ParseDamage("mixed", &parsed));
}

// ---------------------------------------------------------------------------
// The program

// Runs frg-forge with `arguments` (split at spaces) as a child process,
// its standard output and error into the file `output`; the exit status.
int RunProgram(const std::string& arguments, const std::string& output) {
  std::vector<std::string> args;
  std::istringstream words(arguments);
  // There is no quoting, so a path with a space in it would reach the program as two arguments.
  for (std::string word; words >> word;) args.push_back(word);
  ChildOptions options;
  options.stdout_path = output;
  // Error messages and usage end up in the same file, so the tests need not know which stream a
  // text was written to.
  options.stderr_to_stdout = true;
  // Keeps the separator at the end. For a bare file name npos + 1 is 0, and the folder is an empty
  // string.
  const std::string folder = output.substr(0, output.find_last_of("/\\") + 1);
  ChildProcess child(FRG_FORGE_PROGRAM, folder, args, options);
  return child.Wait();
}

TEST(ForgeProgram, RefusesBadArgumentsWithExitCode2) {
  TempDir tmp;
  const std::string out = tmp.path() + "out.txt";
  const std::string file = tmp.path() + "x.FRG";
  // Status 2 stands for a command line that cannot be used, and asking for help is a success.
  // Failures while the output is being made give 1, as the tests further down expect.
  const std::pair<std::string, int> cases[] = {
      {"", 2},
      {"file", 2},
      {"file " + file + " --damage torn", 2},
      {"file " + file + " --damage mixed", 2},
      {"file " + file + " --kind mixed", 2},
      {"file " + file + " --frame-data 9-1", 2},
      {"file " + file + " --frame-data 2000000", 2},
      {"file " + file + " --size lots", 2},
      {"file " + file + " --seed -1", 2},
      {"tree " + tmp.path() + "t --files -3", 2},
      {"tree " + tmp.path() + "t --kind long", 2},
      {"file " + file + " --bogus", 2},
      {"image", 2},
      {"image " + file + " --filler holes", 2},
      {"image " + file + " --files -1", 2},
      {"image " + file + " --kind long", 2},
      {"image " + file + " --damage none", 2},
      {"--help", 0},
      {"file --help", 0},
      {"image --help", 0},
  };
  for (const auto& [arguments, code] : cases) {
    EXPECT_EQ(RunProgram(arguments, out), code) << arguments;
    // Checked after each case, so a file made by one of them cannot be blamed on a later one.
    EXPECT_FALSE(PathExists(file)) << arguments;
  }
}

// The usage names the program as it is called, not the path that started
// it, also in a subcommand's help.
TEST(ForgeProgram, UsageNamesTheProgram) {
  TempDir tmp;
  const std::string out = tmp.path() + "out.txt";
  const std::pair<std::string, std::string> cases[] = {
      {"--help", "Usage: frg-forge [OPTIONS] SUBCOMMAND\n"},
      {"tree --help", "Usage: frg-forge tree [OPTIONS] OUTDIR\n"},
      {"file --help", "Usage: frg-forge file [OPTIONS] OUT\n"},
      {"image --help", "Usage: frg-forge image [OPTIONS] OUT\n"},
  };
  for (const auto& [arguments, usage] : cases) {
    ASSERT_EQ(RunProgram(arguments, out), 0) << arguments;
    const std::string text = OutputText(out);
    EXPECT_NE(text.find(usage), std::string::npos) << text;
    // Looks for the full path of the executable, which must not appear anywhere in the text and
    // not only in the usage line.
    EXPECT_EQ(text.find(FRG_FORGE_PROGRAM), std::string::npos) << text;
  }
}

// An unknown option is named, wherever it stands and whatever else is
// wrong with the line (a missing OUTDIR, for one), and nothing is made.
TEST(ForgeProgram, NamesAnUnknownOption) {
  TempDir tmp;
  const std::string out = tmp.path() + "out.txt";
  const std::string tree = tmp.path() + "t";
  // The option stands after a subcommand that lacks its argument, behind a good argument, between
  // others, next to sound options, and before the subcommand.
  const std::pair<std::string, std::string> cases[] = {
      {"tree -x", "-x"},
      {"tree " + tree + " --bogus", "--bogus"},
      {"tree --files 3 -q " + tree, "-q"},
      {"file " + tree + ".FRG --kind short --sise 4k", "--sise"},
      {"-z tree " + tree, "-z"},
  };
  for (const auto& [arguments, option] : cases) {
    EXPECT_EQ(RunProgram(arguments, out), 2) << arguments;
    // Searching backwards from position 0 can match only at the start of the text, so the message
    // has to come before anything else that is printed.
    EXPECT_EQ(
        OutputText(out).rfind("frg-forge: unknown option " + option + "\n", 0),
        0u)
        << arguments << ": " << OutputText(out);
    EXPECT_FALSE(PathExists(tree)) << arguments;
    EXPECT_FALSE(PathExists(tree + ".FRG")) << arguments;
  }
  // A negative number is a bad value, not an option.
  EXPECT_EQ(RunProgram("tree " + tree + " --seed -1", out), 2);
  EXPECT_EQ(OutputText(out).find("unknown option"), std::string::npos)
      << OutputText(out);
}

// "frg-forge: cannot ... (CODE: TEXT)", exit status 1: a file or folder
// that cannot be made names the system's reason.  The codes are errno
// values on Linux; on Windows only the form is checked.
TEST(ForgeProgram, CannotMessagesGiveTheSystemsReason) {
  TempDir tmp;
  const std::string out = tmp.path() + "out.txt";
  // This folder is never created, so making a file in it fails with ENOENT.
  const std::string missing = tmp.path() + "missing/";
  const std::string plain = tmp.path() + "plain.txt";
  // An ordinary file in the place of a folder: neither a folder inside it nor a folder of the same
  // name can be made, and both give ENOTDIR.
  WriteText(plain, "a file where a folder must go");
  struct Case {
    std::string arguments;
    std::string message;  // without the reason
    int code;             // errno on Linux
  };
  std::vector<Case> cases = {
      {"file " + missing + "x.FRG", "cannot create " + missing + "x.FRG",
       ENOENT},
      {"file " + tmp.path() + "x.FRG --manifest " + missing + "m.txt",
       "cannot create " + missing + "m.txt", ENOENT},
      {"tree " + plain + "/t --files 2", "cannot create folder " + plain + "/t",
       ENOTDIR},
      {"tree " + plain + " --files 2", "cannot create folder " + plain,
       ENOTDIR},
  };
#ifndef _WIN32
  // A device that takes no byte: the failure shows when the file is
  // written, not when it is opened.
  if (PathExists("/dev/full")) {
    cases.push_back(
        {"file /dev/full --size 4k", "cannot write /dev/full", ENOSPC});
    // The sample itself can be written here and only its manifest fails, so this error must lead
    // to status 1 as well.
    cases.push_back({"file " + tmp.path() + "y.FRG --manifest /dev/full",
                     "cannot write /dev/full", ENOSPC});
  }
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(RunProgram(c.arguments, out), 1) << c.arguments;
    const std::string text = OutputText(out);
    const std::string start = "frg-forge: " + c.message + " (";
#ifdef _WIN32
    // The system's text depends on the language of the machine. Only the beginning, some reason
    // behind it and the closing bracket are checked.
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_GT(text.size(), start.size() + 4) << text;
    EXPECT_EQ(text.substr(text.size() - 2), ")\n") << text;
#else
    // The whole output is compared, so nothing else may be printed along with the message.
    EXPECT_EQ(text, start + std::to_string(c.code) + ": " +
                        std::generic_category().message(c.code) + ")\n")
        << c.arguments;
#endif
  }
}

TEST(ForgeProgram, WritesAFileAndItsManifest) {
  TempDir tmp;
  const std::string file = tmp.path() + "x.FRG";
  const std::string manifest = tmp.path() + "m.txt";
  const std::string out = tmp.path() + "out.txt";
  ASSERT_EQ(RunProgram("file " + file +
                           " --kind sized --damage oversized-frame --seed 4 "
                           "--size 64k --frame-data 10-900 --manifest " +
                           manifest,
                       out),
            0)
      << ReadText(out);
  // The same choices as in the arguments above, with 64k written out as 65536. The program must
  // produce what the library produces for them.
  const FileRecipe recipe{
      kFormatSized, Damage::kOversizedFrame, 65536, {10, 900}, 4};
  // The path is passed along because it is part of the record, which is compared with the one read
  // from the manifest.
  const ForgedFile expected = forge::ForgeToMemory(recipe, file);
  EXPECT_EQ(ReadBytes(file), expected.bytes);
  std::ifstream in(manifest);
  std::vector<FileRecord> records;
  std::string error;
  ASSERT_TRUE(forge::ReadManifest(in, &records, &error)) << error;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], expected.record);
  EXPECT_EQ(OutputText(out), "frg-forge: 1 file, " +
                                 std::to_string(expected.bytes.size()) +
                                 " bytes\n");
}

TEST(ForgeProgram, WritesATree) {
  TempDir tmp;
  const std::string out = tmp.path() + "out.txt";
  ASSERT_EQ(RunProgram("tree " + tmp.path() +
                           "t --files 7 --folders 2 "
                           "--size 100k --damage bad-header --seed 3",
                       out),
            0)
      << ReadText(out);
  EXPECT_EQ(ListFilesRecursive(tmp.path() + "t").size(), 7u);
  // Only the start is compared, because the rest of the line depends on what was forged.
  EXPECT_EQ(ReadText(out).rfind("frg-forge: 7 files (", 0), 0u)
      << ReadText(out);
}

// ---------------------------------------------------------------------------
// Disk images

forge::ImageManifest ForgeImageAt(const forge::ImageRecipe& recipe,
                                  const std::string& path) {
  forge::ImageManifest manifest;
  std::string error;
  // Not fatal, since the function returns a value. After a failure the tests go on with whatever
  // the manifest holds.
  EXPECT_TRUE(forge::ForgeImage(recipe, path, &manifest, &error)) << error;
  return manifest;
}

// Pieces in image order without overlap inside the image; a second piece
// after its first; the last file cut by the image's end; the files inside
// hosts within them; some pieces on a sector boundary and some not.
TEST(ForgeImage, PiecesLieApartAsTheirPlacementsSay) {
  TempDir tmp;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    forge::ImageRecipe recipe;
    recipe.seed = seed;
    recipe.size = 24 << 20;
    recipe.files = 24;
    const forge::ImageManifest manifest =
        ForgeImageAt(recipe, tmp.path() + "d.img");
    uint64_t end = 0, aligned = 0, firsts = 0, seconds = 0;
    // Points into `manifest.placed`, which is const here, so the pointer stays valid for the whole
    // loop.
    const forge::PlacedPiece* host = nullptr;
    for (const forge::PlacedPiece& piece : manifest.placed) {
      if (piece.how == "inside") {
        ASSERT_NE(host, nullptr);
        EXPECT_GT(piece.offset, host->offset);
        // Both comparisons are strict, so a file inside a host has bytes of the host before and
        // behind it. It does not move `end`, because the host has already covered its range.
        EXPECT_LT(piece.offset + piece.length, host->offset + host->length);
        continue;
      }
      // Strict, so at least one byte of filler lies between two pieces and before the first. If a
      // piece ends at 4096, the next may start at 4097 at the earliest.
      EXPECT_GT(piece.offset, end) << "seed " << seed;
      end = piece.offset + piece.length;
      aligned += piece.offset % 512 == 0;
      firsts += piece.how == "first-piece";
      seconds += piece.how == "second-piece";
      // Checked at each step and not just at the end, so a second piece that comes before its
      // first one fails even when the totals match.
      EXPECT_LE(seconds, firsts);
      // Any other piece clears the host, so files inside a host must be listed directly behind it.
      host = piece.how == "host" ? &piece : nullptr;
    }
    EXPECT_EQ(firsts, seconds);
    EXPECT_GT(firsts, 0u);
    EXPECT_EQ(manifest.placed.back().how, "cut-by-end");
    // The length of the cut file counts only the part inside the image, so the last piece ends
    // exactly at the image's size.
    EXPECT_EQ(end, recipe.size);
    EXPECT_GT(aligned, 0u);
    EXPECT_LT(aligned, manifest.placed.size());
  }
}

#ifndef _WIN32
TEST(ForgeImage, ZeroFillerIsLeftAsHoles) {
  TempDir tmp;
  forge::ImageRecipe recipe;
  recipe.size = uint64_t{1} << 30;
  recipe.files = 4;
  recipe.filler = forge::FillerKind::kZero;
  const std::string path = tmp.path() + "sparse.img";
  ForgeImageAt(recipe, path);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), recipe.size);
  // `st_blocks` counts units of 512 bytes. Less than 64 MiB may be allocated for the 1 GiB image,
  // which is possible only if the filler was skipped and not written, on a file system that
  // supports holes.
  EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t{64} << 20);
}
#endif

TEST(ForgeProgram, WritesAnImageAndItsManifest) {
  TempDir tmp;
  const std::string image = tmp.path() + "disk.img";
  const std::string manifest = tmp.path() + "m.txt";
  const std::string out = tmp.path() + "out.txt";
  ASSERT_EQ(RunProgram("image " + image +
                           " --size 3M --files 5 --seed 9 --kind short "
                           "--filler random --frame-data 0-2000 --manifest " +
                           manifest,
                       out),
            0)
      << ReadText(out);
  // The library gets the same choices under another file name. Image and manifest must match those
  // of the program, so neither may depend on the path.
  forge::ImageRecipe recipe;
  recipe.seed = 9;
  recipe.size = 3 << 20;
  recipe.files = 5;
  recipe.kind = kFormatShort;
  recipe.filler = forge::FillerKind::kRandom;
  recipe.frame_data = {0, 2000};
  forge::ImageManifest expected;
  std::string error;
  ASSERT_TRUE(
      forge::ForgeImage(recipe, tmp.path() + "again.img", &expected, &error))
      << error;
  EXPECT_EQ(ReadBytes(image), ReadBytes(tmp.path() + "again.img"));
  std::ifstream in(manifest);
  forge::ImageManifest written;
  ASSERT_TRUE(forge::ReadImageManifest(in, &written, &error)) << error;
  EXPECT_EQ(written, expected);
  EXPECT_EQ(
      OutputText(out).rfind("frg-forge: image of 3145728 bytes, 5 files", 0),
      0u)
      << OutputText(out);
}

TEST(ForgeProgram, SaysWhenTheImageIsTooSmall) {
  TempDir tmp;
  const std::string out = tmp.path() + "out.txt";
  // The arguments are well formed, so the status is 1 and not 2. 64k leaves about 1638 bytes for
  // each of the 40 files, too few to place them.
  EXPECT_EQ(
      RunProgram("image " + tmp.path() + "d.img --size 64k --files 40", out),
      1);
  EXPECT_EQ(OutputText(out),
            "frg-forge: the image is too small for 40 files: give a larger "
            "--size or fewer --files\n");
}

}  // namespace
}  // namespace frg::test
