// A GUID as Windows lays it out: Data1 to Data4 of the written form
// {6FE69556-704A-47A0-8F24-C28D936FDA47} (data1 6FE69556, data2 704A,
// data3 47A0, data4 8F 24 C2 8D 93 6F DA 47). Records that callers read
// byte by byte (the power-setting notification's) carry it in this layout.
#pragma once

#include <array>
#include <cstdint>

namespace os {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace os
