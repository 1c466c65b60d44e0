#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace dravenly::platform {
namespace {

TEST(LittleEndian, LoadsAndStoresOnlyWithinTheBuffer) {
  std::array<uint8_t, 6> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  EXPECT_EQ(LoadLittleEndian<uint16_t>(bytes, 4), 0x0605u);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(bytes, 1), 0x05040302u);
  EXPECT_EQ(LoadLittleEndian<uint8_t>(bytes, 5), 0x06u);
  const size_t outside[] = {5, 6, 7, std::numeric_limits<size_t>::max(),
                            std::numeric_limits<size_t>::max() - 2};
  for (size_t offset : outside) {
    EXPECT_FALSE(LoadLittleEndian<uint32_t>(bytes, offset)) << offset;
    EXPECT_FALSE(StoreLittleEndian<uint16_t>(bytes, offset, 0xFFFF)) << offset;
  }
  EXPECT_FALSE(LoadLittleEndian<uint64_t>(bytes, 0));
  EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));  // nothing written

  EXPECT_TRUE(StoreLittleEndian<uint32_t>(bytes, 2, 0xA1B2C3D4u));
  EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0x01, 0x02, 0xD4, 0xC3, 0xB2, 0xA1}));
  std::array<uint8_t, 8> wide{};
  EXPECT_TRUE(StoreLittleEndian<uint64_t>(wide, 0, 0x0102030405060708ull));
  EXPECT_EQ(LoadLittleEndian<uint64_t>(wide, 0), 0x0102030405060708ull);
  EXPECT_EQ(wide[0], 0x08);
}

}  // namespace
}  // namespace dravenly::platform
