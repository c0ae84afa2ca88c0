// The real backend's parameterized interface identifiers, derived again from
// their signatures: a name-based (SHA-1, version 5) UUID in the runtime's
// namespace {11F47AD5-7B73-42C0-ABAE-878B1E16ADEE}.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/winrt/audio_graph_ids.h"
#include "platform/winrt/interface_ids.h"
#include "platform/winrt/speech_ids.h"
#include "platform/winrt/synthesis_ids.h"
#include "platform/winrt/wifi_ids.h"

namespace {

// Recomputes parameterized interface identifiers from their signature strings and compares them
// with the constants stored in five id tables. A signature passes through derive, which puts the
// namespace bytes in front, hashes the whole with the local SHA-1 and shapes the first 16 of the
// 20 digest bytes into an Id. One test pins that path to a published value, so when it passes, a
// mismatch in the table test points at the table entry rather than at the hashing.
std::vector<uint8_t> sha1(const std::vector<uint8_t>& message) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<uint8_t> m = message;
  // The length is that of the unpadded message. The first test hashes 16 + 57 = 73 bytes, so this
  // is 584; padding reaches 120 bytes and the length fills two blocks to 128.
  uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (i * 8)));
  auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t(m[block + 4 * i]) << 24) | (uint32_t(m[block + 4 * i + 1]) << 16) |
             (uint32_t(m[block + 4 * i + 2]) << 8) | m[block + 4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
      else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
      else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      else f = b ^ c ^ d, k = 0xCA62C1D6;
      uint32_t t = rotl(a, 5) + f + e + k + w[i];
      // The order matters: each variable takes its neighbour's old value, and t was computed
      // before a is overwritten.
      e = d, d = c, c = rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  std::vector<uint8_t> out;
  for (uint32_t v : h)
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (i * 8)));
  return out;
}

tellwick::winrt_ids::Id derive(const std::string& signature) {
  const uint8_t ns[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                          0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
  std::vector<uint8_t> input(ns, ns + 16);
  input.insert(input.end(), signature.begin(), signature.end());
  std::vector<uint8_t> d = sha1(input);
  // The high four bits become version 5, which is why the published data3 starts with 5 (0x5a0b).
  d[6] = (d[6] & 0x0F) | 0x50;
  // The top two bits become binary 10, the UUID variant; the published tail starts with 0xb2.
  d[8] = (d[8] & 0x3F) | 0x80;
  tellwick::winrt_ids::Id id{};
  // Shifts read the digest as big-endian whatever the host's byte order.
  id.data1 = (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3];
  id.data2 = static_cast<uint16_t>((d[4] << 8) | d[5]);
  id.data3 = static_cast<uint16_t>((d[6] << 8) | d[7]);
  std::memcpy(id.data4, &d[8], 8);
  return id;
}

TEST(InterfaceIds, DerivationRuleMatchesAPublishedValue) {
  // IIterable<String>, a value published with the runtime's documentation.
  auto id = derive("pinterface({faa585ea-6214-4217-afda-7f46de5869b3};string)");
  EXPECT_EQ(id.data1, 0xe2fcc7c1u);
  EXPECT_EQ(id.data2, 0x3bfc);
  EXPECT_EQ(id.data3, 0x5a0b);
  const uint8_t tail[8] = {0xb2, 0xb0, 0x72, 0xe7, 0x69, 0xd1, 0xcb, 0x7e};
  EXPECT_EQ(std::memcmp(id.data4, tail, 8), 0);
}

TEST(InterfaceIds, EveryParameterizedIdIsDerivedFromItsSignature) {
  namespace ids = tellwick::winrt_ids;
  // The tables are listed by hand, so a new one must be appended here to be checked.
  std::vector<const ids::Derived*> all(std::begin(ids::kDerived), std::end(ids::kDerived));
  all.insert(all.end(), std::begin(ids::kWifiDerived), std::end(ids::kWifiDerived));
  all.insert(all.end(), std::begin(ids::kSpeechDerived), std::end(ids::kSpeechDerived));
  all.insert(all.end(), std::begin(ids::kSynthesisDerived), std::end(ids::kSynthesisDerived));
  all.insert(all.end(), std::begin(ids::kRecordDerived), std::end(ids::kRecordDerived));
  for (const auto* derived : all) {
    auto id = derive(derived->signature);
    EXPECT_EQ(std::memcmp(&id, &derived->id, sizeof id), 0) << derived->signature;
  }
}

}  // namespace
