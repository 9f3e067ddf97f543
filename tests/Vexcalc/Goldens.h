// Reader of Vexcalc/goldens/vexcalc_goldens.bin (written by make_goldens.py) and the
// signal generator both sides share.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexcalc_test {

// On disk a record is a one-byte length and the tag, then a 16-bit count of ints, a 16-bit count
// of reals and a 32-bit count of values, each count followed directly by its elements.
struct GoldenRecord {
  std::string tag;
  std::vector<int32_t> ints;
  std::vector<double> reals;
  std::vector<double> values;
};

// The generator of make_goldens.py: LCG samples in [-1, 1] with three decimals.
inline std::vector<double> testSignal(int n, int seed) {
  uint32_t s = static_cast<uint32_t>(seed) & 0x7FFFFFFFu;
  std::vector<double> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Seed 1 gives the state 1103527590; dropping its low 8 bits leaves 4310654, which is 500
    // modulo 2001, so the first sample is (500 - 1000) / 1000 = -0.5.
    s = (s * 1103515245u + 12345u) & 0x7FFFFFFFu;
    out[static_cast<std::size_t>(i)] = static_cast<double>(static_cast<int>((s >> 8) % 2001) - 1000) / 1000.0;
  }
  return out;
}

class GoldenReader {
 public:
  explicit GoldenReader(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

  // Empty on a missing or malformed file (the caller's test then fails on the count).
  static std::vector<GoldenRecord> load() {
    const char* root = std::getenv("TARQ_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/Vexcalc/goldens/vexcalc_goldens.bin", std::ios::binary);
    GoldenReader r(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    std::vector<GoldenRecord> records;
    // A failure here or in a later read returns an empty list, even after earlier records were
    // read whole, so a test never runs on part of the goldens.
    if (!r.take(4) || std::memcmp(r.last_, "VXG1", 4) != 0) return {};
    uint32_t count = 0;
    if (!r.scalar(count)) return {};
    for (uint32_t i = 0; i < count; ++i) {
      GoldenRecord rec;
      uint8_t tagLength = 0;
      uint16_t intCount = 0, realCount = 0;
      uint32_t valueCount = 0;
      if (!r.scalar(tagLength) || !r.take(tagLength)) return {};
      rec.tag.assign(r.last_, tagLength);
      if (!r.scalar(intCount) || !r.array(rec.ints, intCount)) return {};
      if (!r.scalar(realCount) || !r.array(rec.reals, realCount)) return {};
      if (!r.scalar(valueCount) || !r.array(rec.values, valueCount)) return {};
      records.push_back(std::move(rec));
    }
    return records;
  }

 private:
  bool take(std::size_t n) {
    // Subtracting keeps the check from overflowing for a huge n, since pos_ never passes the end.
    if (bytes_.size() - pos_ < n) return false;
    last_ = bytes_.data() + pos_;
    pos_ += n;
    return true;
  }
  template <typename T>
  bool scalar(T& v) {
    if (!take(sizeof(T))) return false;
    std::memcpy(&v, last_, sizeof(T));  // the file is little-endian, as is this machine
    return true;
  }
  template <typename T>
  bool array(std::vector<T>& v, std::size_t n) {
    // The bytes are claimed before the resize, so a damaged count fails here rather than
    // allocating.
    if (!take(n * sizeof(T))) return false;
    v.resize(n);
    if (n) std::memcpy(v.data(), last_, n * sizeof(T));
    return true;
  }

  std::vector<char> bytes_;
  std::size_t pos_ = 0;
  // Start of the bytes last taken; the next successful take() moves it, so callers copy at once.
  const char* last_ = nullptr;
};

}  // namespace vexcalc_test
