/*
 * Generates random 128-bit identifiers and formats them as text. Each uuid draws its two 64-bit
 * halves from the calling thread's Mersenne Twister, which is seeded from std::random_device.
 * string() prints the halves as 32 lowercase hex digits in groups of 8-4-4-4-12.
 */
#include <zelvar/basic/uuid.h>

#include <random>

namespace zelvar {
namespace {

std::mt19937_64& generator() {
    // One generator per thread: no lock, and threads never share a sequence.
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seeds{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64{seeds};
    }()};
    return engine;
}

}  // namespace

uuid::uuid() : high_(generator()()), low_(generator()()) {}

std::string uuid::string() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    const auto append = [&text](std::uint64_t bits, int first_nibble, int count) {
        for (int n = first_nibble; n < first_nibble + count; ++n) {
            // Nibble n counts from the most significant end: n = 0 shifts by 60 to take bits
            // 63..60, and n = 15 shifts by 0 to take bits 3..0.
            text.push_back(digits[(bits >> (60 - 4 * n)) & 0xF]);
        }
    };
    append(high_, 0, 8);
    text.push_back('-');
    append(high_, 8, 4);
    text.push_back('-');
    append(high_, 12, 4);
    text.push_back('-');
    append(low_, 0, 4);
    text.push_back('-');
    append(low_, 4, 12);
    return text;
}

}  // namespace zelvar
