// SPDX-License-Identifier: MIT
// Arbitrary blocks fed to the two decoders, each into a destination of
// exactly the size it is given, so that any write or read outside shows.
// The first two bytes choose how much room the decoders get.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "library/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t room_choice = data[0] | (data[1] << 8);
  const std::vector<uint8_t> input(data + 2, data + size);

  // The LZSS stage into exactly its stated output length, or into the room
  // chosen when that is smaller or larger.
  const size_t stated = input.size() >= 4 ? (input[2] | (input[3] << 8)) : 0;
  const size_t room = (room_choice & 0x8000) ? (room_choice & 0x7FFF) : stated;
  std::vector<uint8_t> stream(room);
  const int32_t produced = lzss_decode(input, stream);
  if (produced >= 0 && (static_cast<size_t>(produced) != stated || room < stated)) std::abort();

  // The RLE stage on the stage's output and on the input as it stands.
  std::vector<uint8_t> out((room_choice & 0x7FFF) + 1);
  if (produced >= 0) {
    const uint16_t result = rle_decode({stream.data(), static_cast<size_t>(produced)}, out);
    if (result > out.size()) std::abort();
  }
  std::vector<uint8_t> exact(input.size() >= 4 ? (input[2] | (input[3] << 8)) : 0);
  const uint16_t direct = rle_decode(input, exact);
  if (direct != 0 && direct != exact.size()) std::abort();
  return 0;
}
