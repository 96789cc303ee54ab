/*
 * Table-driven checks of two helpers in detail, run on vectors of one-letter strings built by
 * letters. erase_masked_values drops each value whose mask entry is true, keeps the survivors in
 * their old order, returns how many it dropped and must not give back reserved storage.
 * permute_in_place rearranges values so that the new value at k is the old value at
 * permutation[k]; a permutation shorter than the values leaves the tail alone.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute_storage.h>

namespace zelvar {
namespace {

// One string per letter: a value that was moved away and not replaced shows up as "".
std::vector<std::string> letters(const std::string& text) {
    std::vector<std::string> values;
    for (const char letter : text) {
        values.emplace_back(1, letter);
    }
    return values;
}

struct EraseCase {
    std::string values;
    std::vector<bool> mask;
    std::string expected;
    index_t removed;
};

TEST(EraseMaskedValues, RemovesMarkedValuesInOrder) {
    const std::vector<EraseCase> cases{
        {"abcd", {false, true, false, true}, "ac", 2},
        {"abcd", {false, false, false, false}, "abcd", 0},
        {"abcd", {true, true, true, true}, "", 4},
        {"", {}, "", 0},
        {"abcd", {true, false, false, false}, "bcd", 1},
        {"abcd", {false, false, false, true}, "abc", 1},
        {"abcdef", {true, true, false, true, false, false}, "cef", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values + " -> " + c.expected);
        auto values = letters(c.values);
        // Reserving 16 lets the capacity check below catch an erasure that reallocates or shrinks
        // the vector.
        values.reserve(16);
        EXPECT_EQ(detail::erase_masked_values(c.mask, values), c.removed);
        EXPECT_EQ(values, letters(c.expected));
        EXPECT_EQ(values.capacity(), 16U);
    }
}

struct PermuteCase {
    std::string values;
    std::vector<index_t> permutation;
    std::string expected;
};

// {2, 0, 1} on "abc" gives c, a, b; {1, 0} reorders only the first two, so "c" stays last.
TEST(PermuteInPlace, NewValueAtKIsOldValueAtPermutationOfK) {
    const std::vector<PermuteCase> cases{
        {"abc", {2, 0, 1}, "cab"},
        {"abc", {1, 2, 0}, "bca"},
        {"abc", {0, 1, 2}, "abc"},
        {"abc", {1, 0}, "bac"},
        {"abc", {}, "abc"},
        {"", {}, ""},
        {"abcdef", {1, 0, 3, 4, 2, 5}, "badecf"},
        {"abcdefgh", {7, 6, 5, 4, 3, 2, 1, 0}, "hgfedcba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values + " -> " + c.expected);
        auto values = letters(c.values);
        detail::permute_in_place(values, c.permutation);
        EXPECT_EQ(values, letters(c.expected));
    }
}

}  // namespace
}  // namespace zelvar
