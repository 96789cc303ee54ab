#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include <zelvar/basic/common.h>

// Array helpers shared by the meshes: masks, mappings and permutations of per-element arrays.
namespace zelvar {
namespace detail {

// old -> new for an erase by mask (NO_ID for erased elements).
inline std::vector<index_t> mapping_from_mask(const std::vector<bool>& to_delete) {
    std::vector<index_t> old_to_new(to_delete.size(), NO_ID);
    index_t next = 0;
    for (std::size_t i = 0; i < to_delete.size(); ++i) {
        if (!to_delete[i]) {
            old_to_new[i] = next++;
        }
    }
    return old_to_new;
}

inline index_t remap(index_t index, absl::Span<const index_t> old_to_new) {
    return index == NO_ID ? NO_ID : old_to_new[index];
}

// Keeps the unmasked values in order.
template <typename Values>
void erase_masked(Values& values, const std::vector<bool>& to_delete) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!to_delete[i]) {
            if (next != i) {
                values[next] = std::move(values[i]);
            }
            ++next;
        }
    }
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(next), values.end());
}

// new[k] = old[permutation[k]].
template <typename Values>
void permute(Values& values, absl::Span<const index_t> permutation) {
    Values permuted;
    permuted.reserve(values.size());
    for (const index_t old_index : permutation) {
        permuted.push_back(std::move(values[old_index]));
    }
    values = std::move(permuted);
}

// vector<bool> elements cannot be moved from through a reference.
template <typename Allocator>
void permute(std::vector<bool, Allocator>& values, absl::Span<const index_t> permutation) {
    std::vector<bool, Allocator> permuted(values.size());
    for (std::size_t k = 0; k < permutation.size(); ++k) {
        permuted[k] = values[permutation[k]];
    }
    values = std::move(permuted);
}

template <typename Values>
std::size_t capacity_bytes(const Values& values) {
    return values.capacity() * sizeof(typename Values::value_type);
}

template <typename Allocator>
std::size_t capacity_bytes(const std::vector<bool, Allocator>& values) {
    return (values.capacity() + 7) / 8;
}

}  // namespace detail
}  // namespace zelvar
