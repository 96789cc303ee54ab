/*
 * Wraps a T in a distinct type per Tag, forwarding comparison, Abseil hashing and stream output to
 * the wrapped value, so each NamedType behaves like its T wherever those are used.
 */
#pragma once

#include <ostream>
#include <utility>

namespace zelvar {

// Strong typedef: a T that does not mix with other NamedTypes over the same T.
template <typename T, typename Tag>
class NamedType {
public:
    NamedType() = default;
    // Explicit, so a bare T never converts silently into a NamedType.
    explicit NamedType(T value) : value_(std::move(value)) {}

    const T& get() const { return value_; }
    T& get() { return value_; }

    friend bool operator==(const NamedType& a, const NamedType& b) { return a.value_ == b.value_; }
    friend bool operator!=(const NamedType& a, const NamedType& b) { return !(a == b); }
    friend bool operator<(const NamedType& a, const NamedType& b) { return a.value_ < b.value_; }

    template <typename H>
    friend H AbslHashValue(H h, const NamedType& named) {
        return H::combine(std::move(h), named.value_);
    }

    friend std::ostream& operator<<(std::ostream& out, const NamedType& named) {
        return out << named.value_;
    }

private:
    T value_{};
};

}  // namespace zelvar
