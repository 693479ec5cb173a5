// The file header check and builder, and frame measuring.
#include "recovery/base/fragment_format.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/local_time.h"
#include "tests/fragment_builder.h"

namespace frg::test {
namespace {

TEST(FragmentHeader, ValidityRules) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    bool valid;
  };
  const Case cases[] = {
      {"as built", [](Bytes&) {}, true},
      {"one bit of Check", [](Bytes& h) { h[52] ^= 0x01; }, false},
      {"one bit of Created", [](Bytes& h) { h[15] ^= 0x80; }, false},
      {"bytes 4-7 not FILE, check re-fixed",
       [](Bytes& h) {
         h[5] = 'X';
         FixCheckWord(h, 0, 52);
       },
       false},
      {"bytes 0-3 not MRVN, check re-fixed",
       [](Bytes& h) {
         h[0] = 'm';
         FixCheckWord(h, 0, 52);
       },
       false},
      {"Kind -1, check re-fixed",
       [](Bytes& h) {
         PutWord(h, 8, uint32_t(-1));
         FixCheckWord(h, 0, 52);
       },
       true},
      {"Reserved not zero, check re-fixed",
       [](Bytes& h) {
         h[30] = 7;
         FixCheckWord(h, 0, 52);
       },
       true},
  };
  for (const Case& c : cases) {
    Bytes header = FileHeader(kFormatShort);
    c.damage(header);
    EXPECT_EQ(CheckFragmentHeader(header.data()), c.valid) << c.what;
  }
}

TEST(FragmentHeader, BuiltHeaderHasZeroReservedKindAndNow) {
  for (int32_t kind : {kFormatShort, kFormatSized}) {
    Bytes header(kFragmentHeaderSize, 0xee);
    const double before = plat::ToOleDate(plat::NowLocal());
    BuildFragmentHeader(header.data(), kind);
    const double after = plat::ToOleDate(plat::NowLocal());
    EXPECT_TRUE(CheckFragmentHeader(header.data()));
    EXPECT_EQ(XorWords(header.data(), 14), 0u);
    EXPECT_EQ(FragmentHeaderKind(header.data()), kind);
    for (size_t i = 20; i < 52; ++i) EXPECT_EQ(header[i], 0) << i;
    const double created = DecodeFragmentHeader(header.data()).Created;
    EXPECT_GE(created, before - 1e-9);
    EXPECT_LE(created, after + 1e-9);
  }
}

TEST(FragmentHeader, EncodeDecodeRoundTrip) {
  Bytes header = FileHeader(kFormatSized);
  TFragmentHeader decoded = DecodeFragmentHeader(header.data());
  EXPECT_EQ(decoded.Kind, kFormatSized);
  EXPECT_EQ(decoded.Created, 46000.25);
  Bytes again(kFragmentHeaderSize);
  EncodeFragmentHeader(decoded, again.data());
  EXPECT_EQ(again, header);
}

TEST(FrameLengths, ByFormatKindInForce) {
  // One header read under both generations: the generation in force, not
  // the header's own class, decides where the lengths come from.
  Bytes frame = ShortFrame(100);
  PutWord(frame, 8, 44);  // HeaderSize if read as sized
  PutWord(frame, 24, 7);  // DataSize if read as sized
  struct Case {
    int32_t kind;
    uint64_t header_length, frame_length;
  };
  for (Case c : {Case{0, 36, 136}, Case{1, 36, 136}, Case{2, 36, 136},
                 Case{3, 44, 51}, Case{7, 44, 51}}) {
    FrameLengths len = GetFrameLengths(frame.data(), c.kind);
    EXPECT_EQ(len.header_length, c.header_length) << c.kind;
    EXPECT_EQ(len.frame_length, c.frame_length) << c.kind;
  }
}

TEST(FrameLengths, SumDoesNotOverflow32Bits) {
  Bytes frame = SizedFrame(48, 0);
  PutWord(frame, 8, 0xffffffffu);
  PutWord(frame, 24, 0xffffffffu);
  FrameLengths len = GetFrameLengths(frame.data(), kFormatSized);
  EXPECT_EQ(len.frame_length, 2 * uint64_t{0xffffffffu});
}

}  // namespace
}  // namespace frg::test
