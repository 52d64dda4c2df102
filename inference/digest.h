// SHA-256 (FIPS 180-4), to tell whether two files or runs are the same.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvor::forest {

class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; ends the computation.
  std::string Hex();

 private:
  void Block(const std::uint8_t* block);
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace kalvor::forest
