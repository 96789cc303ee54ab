/*
 * Holds an identifier as two 64-bit halves, compared, ordered and hashed half by half; the
 * two-argument constructor rebuilds an exact identifier, while string() and stream output give its
 * hexadecimal text.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include <zelvar/basic/common.h>

namespace zelvar {

// 128 random bits identifying a component or a model.
class ZELVAR_BASIC_API uuid {
public:
    // A fresh random identifier.
    uuid();
    uuid(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

    std::uint64_t high() const { return high_; }
    std::uint64_t low() const { return low_; }

    // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, lower-case hexadecimal.
    std::string string() const;

    friend bool operator==(const uuid& a, const uuid& b) {
        return a.high_ == b.high_ && a.low_ == b.low_;
    }
    friend bool operator!=(const uuid& a, const uuid& b) { return !(a == b); }
    // Orders by the high half, then the low one: (1, 0) sorts after (0, 5) since 1 > 0.
    friend bool operator<(const uuid& a, const uuid& b) {
        return a.high_ < b.high_ || (a.high_ == b.high_ && a.low_ < b.low_);
    }

    template <typename H>
    friend H AbslHashValue(H h, const uuid& id) {
        // Hashes both halves, matching operator==.
        return H::combine(std::move(h), id.high_, id.low_);
    }

    friend std::ostream& operator<<(std::ostream& out, const uuid& id) {
        return out << id.string();
    }

private:
    std::uint64_t high_;
    std::uint64_t low_;
};

}  // namespace zelvar
