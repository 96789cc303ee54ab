#include <zelvar/basic/round_trip_string.h>

#include <array>
#include <charconv>

namespace zelvar {

std::string round_trip_string(double value) {
    // Enough for the longest shortest form, "-2.2250738585072014e-308".
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

}  // namespace zelvar
