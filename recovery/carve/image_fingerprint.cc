// The fingerprint of a disk image: its samples, their hash, and the text
// that the log holds of it.
#include "recovery/carve/image_fingerprint.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "recovery/carve/run_files.h"

namespace frg {

namespace {

// FNV-1a, 64 bits.
constexpr uint64_t kFnvBasis = 14695981039346656037u;
constexpr uint64_t kFnvPrime = 1099511628211u;

void Mix(uint64_t* hash, const uint8_t* bytes, size_t count) {
  uint64_t h = *hash;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * kFnvPrime;
  *hash = h;
}

void MixNumber(uint64_t* hash, uint64_t number) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(number >> (8 * i));
  Mix(hash, bytes, sizeof bytes);
}

// What stands in the hash before a sample: its bytes follow, or it could not
// be read whole and nothing follows.
constexpr uint8_t kSampleRead = 1;
constexpr uint8_t kSampleUnreadable = 0;

// "4294967296" as a number: true when `text` is only decimal digits and
// fits in 64 bits.
bool ParseDecimal(const std::string& text, uint64_t* number) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = uint64_t(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *number = value;
  return true;
}

}  // namespace

std::vector<FingerprintSample> FingerprintSamples(uint64_t size) {
  constexpr uint64_t kPiece = kFingerprintSampleSize;
  constexpr uint64_t kCount = kFingerprintSamples;
  std::vector<FingerprintSample> samples;
  if (size <= kCount * kPiece) {
    for (uint64_t at = 0; at < size; at += kPiece)
      samples.push_back({at, std::min(kPiece, size - at)});
    return samples;
  }
  // Evenly over [0, size - kPiece], the last at its very end.
  const uint64_t step = (size - kPiece) / (kCount - 1);
  for (uint64_t i = 0; i + 1 < kCount; ++i)
    samples.push_back({step * i / kPiece * kPiece, kPiece});
  samples.push_back({size - kPiece, kPiece});
  return samples;
}

ImageFingerprint FingerprintImage(plat::File& image, FileIo& io,
                                  uint64_t size) {
  uint64_t hash = kFnvBasis;
  MixNumber(&hash, size);
  std::array<uint8_t, kFingerprintSampleSize> bytes;
  for (const FingerprintSample& sample : FingerprintSamples(size)) {
    const plat::IoResult got =
        io.ReadAt(image, bytes.data(), int64_t(sample.length), sample.offset);
    const bool whole = got.ok() && uint64_t(got.count) == sample.length;
    const uint8_t mark = whole ? kSampleRead : kSampleUnreadable;
    Mix(&hash, &mark, 1);
    if (whole) Mix(&hash, bytes.data(), size_t(sample.length));
  }
  return {size, hash};
}

std::string FingerprintText(const ImageFingerprint& fingerprint) {
  char text[64];
  std::snprintf(text, sizeof text, "%016llX (%llu bytes)",
                static_cast<unsigned long long>(fingerprint.hash),
                static_cast<unsigned long long>(fingerprint.size));
  return text;
}

bool ParseFingerprint(const std::string& text, ImageFingerprint* fingerprint) {
  constexpr char kOpen[] = " (";
  constexpr char kClose[] = " bytes)";
  constexpr size_t kCloseSize = sizeof kClose - 1;
  if (text.size() < 16 + 2 + 1 + kCloseSize ||
      text.compare(16, 2, kOpen) != 0 ||
      text.compare(text.size() - kCloseSize, kCloseSize, kClose) != 0)
    return false;
  ImageFingerprint read;
  if (!ParseOffsetDigits(std::string_view(text).substr(0, 16), &read.hash) ||
      !ParseDecimal(text.substr(18, text.size() - 18 - kCloseSize), &read.size))
    return false;
  *fingerprint = read;
  return true;
}

}  // namespace frg
