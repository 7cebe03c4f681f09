// The device's version block: the data of a block-1 answer, kept in the connection's m_byDevVersion.
//   bytes 0..8   the version tag as text, "KQ-DV" then the version, major digit first
//                ("KQ-DV1.00")
//   bytes 9..13  not interpreted
//   byte 14      the unit role: non-zero = host unit, 0 = slave unit
#pragma once

#include "protocol/DeviceProfile.h"  // the tag's prefix and the accepted majors

constexpr int VER_BLOCK_SIZE = 15;
constexpr int VER_TAG_LEN = 9;              // "KQ-DV1.00"
// The version number is read from where it follows the prefix in "KQ-DV1.00", even when
// the prefix was found further on.
constexpr int VER_MAJOR_INDEX = sizeof DEVICE_VERSION_TAG_PREFIX - 1;  // 5
constexpr int VER_MAJOR_DIGITS = 1;  // the software tag takes the major digit alone
constexpr int VER_ROLE = 14;
