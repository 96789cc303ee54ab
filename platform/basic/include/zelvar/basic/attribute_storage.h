#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include <zelvar/basic/common.h>

namespace zelvar {
namespace detail {

// A bool held in a whole byte, so that a reference to one stored value can be handed out
// (std::vector<bool> packs bits and cannot).
struct BoolByte {
    bool value{false};
};

// How a value of T is stored in an attribute's vector and read back as a T.
template <typename T>
struct AttributeStorage {
    using Stored = T;
    static const T& get(const Stored& stored) { return stored; }
    static T& get(Stored& stored) { return stored; }
};

template <>
struct AttributeStorage<bool> {
    using Stored = BoolByte;
    static const bool& get(const Stored& stored) { return stored.value; }
    static bool& get(Stored& stored) { return stored.value; }
};

// Removes, in place and keeping the order of the others, the values whose mask entry is true;
// returns how many were removed. The mask must have one entry per value.
template <typename T, typename Allocator>
index_t erase_masked_values(const std::vector<bool>& mask, std::vector<T, Allocator>& values) {
    if (std::find(mask.begin(), mask.end(), true) == mask.end()) {
        return 0;
    }
    index_t removed = 0;
    const auto count = static_cast<index_t>(mask.size());
    for (index_t k = 0; k < count; ++k) {
        if (mask[k]) {
            ++removed;
        } else if (removed > 0) {
            values[k - removed] = std::move(values[k]);
        }
    }
    values.erase(values.end() - removed, values.end());
    return removed;
}

// Reorders values in place so that new[k] = old[permutation[k]], one cycle at a time, starting
// each cycle at its lowest position. The permutation must hold 0 to count - 1 once each, with
// count at most the number of values; values from count on are left alone.
template <typename T, typename Allocator>
void permute_in_place(std::vector<T, Allocator>& values, absl::Span<const index_t> permutation) {
    const auto count = static_cast<index_t>(permutation.size());
    std::vector<bool> visited(count, false);
    for (index_t i = 0; i < count; ++i) {
        if (visited[i]) {
            continue;
        }
        visited[i] = true;
        T first = values[i];
        index_t position = i;
        index_t source = permutation[i];
        while (source != i) {
            values[position] = std::move(values[source]);
            visited[source] = true;
            position = source;
            source = permutation[source];
        }
        values[position] = std::move(first);
    }
}

}  // namespace detail
}  // namespace zelvar
