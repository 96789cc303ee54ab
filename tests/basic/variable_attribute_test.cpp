/*
 * Typed tests run VariableAttribute over test::AttributeValueTypes, using the shared helpers
 * make_filled, sample and marked_default. They check that indexed operations at or past the count
 * throw std::out_of_range with a fixed message and leave values and default unchanged. They also
 * check how capacity follows resize and reserve, and how copy_from, erase_masked and
 * apply_permutation move values. Plain tests then pin the float conversion of unsigned values, the
 * byte layout of bool values, the vtable slot order of AttributeBase under the Itanium ABI, and
 * the two-byte AttributeProperties.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute.h>
#include <zelvar/basic/attribute_manager.h>

#include "attribute_test_support.h"

namespace zelvar {
namespace {

using test::marked_default;
using test::PointDeque;
using test::sample;

// Requires operation to throw std::out_of_range with exactly this message. Returning normally
// records a failure but lets the test go on, and any other exception type escapes to gtest.
void expect_invalid_subscript(const std::function<void()>& operation) {
    try {
        operation();
        ADD_FAILURE() << "expected std::out_of_range";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid vector subscript");
    }
}

// Reads every value back through value_at, so comparing the result checks the count as well as
// each value.
template <typename T>
std::vector<T> values_of(const VariableAttribute<T>& attribute) {
    std::vector<T> values;
    for (index_t i = 0; i < attribute.nb_values(); ++i) {
        values.push_back(attribute.value_at(i));
    }
    return values;
}

// The tests compare this with attributes built by make_filled(count, first), so sample(first + i)
// is what that helper stores at index i.
template <typename T>
std::vector<T> samples(index_t count, index_t first = 0) {
    std::vector<T> values;
    for (index_t i = 0; i < count; ++i) {
        values.push_back(sample<T>(first + i));
    }
    return values;
}

template <typename T>
class VariableAttributeTest : public ::testing::Test {};
TYPED_TEST_SUITE(VariableAttributeTest, test::AttributeValueTypes, test::ValueTypeNames);

// A fresh attribute holds no values yet has room for ten. value_at(0) already throws, so the index
// is checked against the count, not the capacity.
TYPED_TEST(VariableAttributeTest, StartsWithoutValuesAndRoomForTen) {
    const VariableAttribute<TypeParam> attribute{marked_default<TypeParam>(), {false, true}};
    EXPECT_EQ(attribute.nb_values(), 0U);
    EXPECT_EQ(attribute.capacity(), 10U);
    EXPECT_EQ(attribute.default_value(), marked_default<TypeParam>());
    EXPECT_FALSE(attribute.properties().assignable);
    EXPECT_TRUE(attribute.properties().interpolable);
    expect_invalid_subscript([&] { attribute.value_at(0); });
}

TYPED_TEST(VariableAttributeTest, EveryAccessAtTheCountThrowsAndChangesNothing) {
    using Attribute = VariableAttribute<TypeParam>;
    // Index 3 equals the count of the three filled values, so it is the first index out of range.
    // copy_value is tried with a bad source, a bad target and an index far beyond the count.
    const std::vector<std::pair<std::string, std::function<void(Attribute&)>>> operations{
        {"value_at", [](Attribute& a) { a.value_at(3); }},
        {"value_as_float", [](Attribute& a) { a.value_as_float(3); }},
        {"second_value_as_float", [](Attribute& a) { a.second_value_as_float(3, 1); }},
        {"reset_value", [](Attribute& a) { a.reset_value(AttributeManager{}, 3); }},
        {"store_value", [](Attribute& a) { a.store_value(3, sample<TypeParam>(7)); }},
        {"edit_value", [](Attribute& a) { a.edit_value(3, [](TypeParam& v) { v = {}; }); }},
        {"copy_value bad source", [](Attribute& a) { a.copy_value(3, 0); }},
        {"copy_value bad target", [](Attribute& a) { a.copy_value(0, 3); }},
        {"copy_value far source", [](Attribute& a) { a.copy_value(0xFFFFFFFFU, 1); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.first);
        // Each operation gets a fresh attribute, so a partial change made before one throws cannot
        // carry over into the next check.
        const auto attribute = test::make_filled<TypeParam>(3);
        expect_invalid_subscript([&] { operation.second(*attribute); });
        EXPECT_EQ(values_of(*attribute), samples<TypeParam>(3));
        EXPECT_EQ(attribute->default_value(), marked_default<TypeParam>());
    }
}

TYPED_TEST(VariableAttributeTest, EditWorksOnTheStoredValueInPlace) {
    const auto attribute = test::make_filled<TypeParam>(3);
    const TypeParam* seen = nullptr;
    // Recording the address proves the callback gets a reference to the stored value itself, not a
    // copy.
    attribute->edit_value(1, [&](TypeParam& value) {
        seen = &value;
        value = sample<TypeParam>(2);
    });
    EXPECT_EQ(seen, &attribute->value_at(1));
    EXPECT_EQ(
        values_of(*attribute),
        (std::vector<TypeParam>{sample<TypeParam>(0), sample<TypeParam>(2), sample<TypeParam>(2)}));
}

TYPED_TEST(VariableAttributeTest, ResetAndCopyValue) {
    const auto attribute = test::make_filled<TypeParam>(3);
    // marked_default differs from every sample, so the reset is visible in value_at.
    attribute->reset_value(AttributeManager{}, 1);
    EXPECT_EQ(attribute->value_at(1), marked_default<TypeParam>());
    // The reset value is a copy: changing it leaves the default alone.
    attribute->store_value(1, sample<TypeParam>(5));
    EXPECT_EQ(attribute->default_value(), marked_default<TypeParam>());

    // The first argument is the source: copy_value(2, 0) writes index 2's value into index 0,
    // turning {s0, s5, s2} into {s2, s5, s2}. copy_value(1, 1) copies a value onto itself and
    // changes nothing.
    attribute->copy_value(2, 0);
    attribute->copy_value(1, 1);
    EXPECT_EQ(
        values_of(*attribute),
        (std::vector<TypeParam>{sample<TypeParam>(2), sample<TypeParam>(5), sample<TypeParam>(2)}));
}

TYPED_TEST(VariableAttributeTest, FloatFlagsAndTypeName) {
    const VariableAttribute<TypeParam> attribute{TypeParam{}, {}};
    // Among the tested types only PointDeque reports no float value. The type name is the raw
    // typeid name, compared by length and by contents.
    EXPECT_EQ(attribute.has_float_value(), (!std::is_same_v<TypeParam, PointDeque>));
    EXPECT_TRUE(attribute.always_true_flag());
    const char* name = typeid(TypeParam).name();
    EXPECT_EQ(attribute.value_type_name().size(), std::strlen(name));
    EXPECT_EQ(attribute.value_type_name(), absl::string_view{name});
}

TYPED_TEST(VariableAttributeTest, DuplicateIsIndependentAndUnregistered) {
    for (const index_t count : {0U, 4U, 30U}) {
        SCOPED_TRACE(count);
        const auto original =
            test::make_filled<TypeParam>(count, 0, marked_default<TypeParam>(), {false, true});
        // The duplicate is a distinct object whose shared_ptr is its only owner. It carries the
        // values, the default and the properties, and with no values it keeps the initial room of
        // ten.
        const std::shared_ptr<AttributeBase> copy_base = original->duplicate();
        ASSERT_EQ(copy_base.use_count(), 1);
        const auto copy = std::dynamic_pointer_cast<VariableAttribute<TypeParam>>(copy_base);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), original.get());
        EXPECT_EQ(values_of(*copy), samples<TypeParam>(count));
        EXPECT_EQ(copy->default_value(), marked_default<TypeParam>());
        EXPECT_FALSE(copy->properties().assignable);
        EXPECT_TRUE(copy->properties().interpolable);
        if (count == 0) {
            EXPECT_EQ(copy->capacity(), 10U);
            continue;
        }
        // Writing to and shrinking the copy must leave the original's values as they were, so the
        // two share no storage.
        copy->store_value(0, sample<TypeParam>(100));
        copy->resize_values(1);
        EXPECT_EQ(values_of(*original), samples<TypeParam>(count));
    }
}

// Where each value of the target comes from after copy_from.
enum class From { source, old_target, value_initialized };

struct CopyFromCase {
    const char* name;
    index_t target_count;
    index_t source_count;
    index_t n;
    bool throws;
    std::vector<From> expected;
};

TYPED_TEST(VariableAttributeTest, CopyFromTakesDefaultAndFirstValues) {
    const From S = From::source;
    const From T = From::old_target;
    const From Z = From::value_initialized;
    // The target ends with n values. The first ones come from the source; where the source runs
    // out, the target keeps its own old values while it had them, and value-initialized ones fill
    // the rest before the call throws. For example, 5 from 3 into 4 gives S, S, S, T, Z. With n =
    // 0 the values are left alone.
    const std::vector<CopyFromCase> cases{
        {"n = 0 keeps the values", 4, 5, 0, false, {T, T, T, T}},
        {"3 of 5 into 7", 7, 5, 3, false, {S, S, S}},
        {"2 of 5 into none", 0, 5, 2, false, {S, S}},
        {"all of 4 into 4", 4, 4, 4, false, {S, S, S, S}},
        {"5 from 3 into 2", 2, 3, 5, true, {S, S, S, Z, Z}},
        {"5 from 3 into 4", 4, 3, 5, true, {S, S, S, T, Z}},
    };
    const TypeParam source_default = sample<TypeParam>(50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Source samples start at 0 and target samples at 100, so each expected value shows where
        // it came from.
        const auto source = test::make_filled<TypeParam>(c.source_count, 0, source_default);
        const auto target = test::make_filled<TypeParam>(c.target_count, 100);
        if (c.throws) {
            expect_invalid_subscript([&] { target->copy_from(*source, c.n); });
        } else {
            target->copy_from(*source, c.n);
        }
        std::vector<TypeParam> expected;
        for (index_t i = 0; i < c.expected.size(); ++i) {
            switch (c.expected[i]) {
                case From::source:
                    expected.push_back(sample<TypeParam>(i));
                    break;
                case From::old_target:
                    expected.push_back(sample<TypeParam>(100 + i));
                    break;
                case From::value_initialized:
                    expected.push_back(TypeParam{});
                    break;
            }
        }
        EXPECT_EQ(values_of(*target), expected);
        // Even with n = 0, or when copy_from throws, the target has taken over the source's
        // default.
        EXPECT_EQ(target->default_value(), source_default);
        // Properties are not taken over.
        EXPECT_TRUE(target->properties().assignable);
    }
}

TYPED_TEST(VariableAttributeTest, CopyFromAnotherValueTypeThrowsBadCast) {
    using Other = typename test::OtherValueType<TypeParam>::type;
    const VariableAttribute<Other> other{Other{}, {}};
    const auto target = test::make_filled<TypeParam>(3);
    // The type mismatch is caught before anything changes, so the default and values stay as
    // filled.
    EXPECT_THROW(target->copy_from(other, 0), std::bad_cast);
    EXPECT_EQ(target->default_value(), marked_default<TypeParam>());
    EXPECT_EQ(values_of(*target), samples<TypeParam>(3));
}

struct CapacityCase {
    const char* name;
    // Positive n: resize_values(n); negative: reserve_values(-n).
    std::vector<int> steps;
    index_t expected_count;
    index_t expected_capacity;
};

TYPED_TEST(VariableAttributeTest, ResizeDoublesAndReserveIsExact) {
    // resize_values grows capacity to the larger of twice the old capacity and the new count: 11
    // over 10 gives 20, 21 over 10 gives 21, and 21 over 20 gives 40. reserve_values sets capacity
    // exactly when it asks for more and never shrinks it. Shrinking by resize keeps the room.
    const std::vector<CapacityCase> cases{
        {"11 doubles 10", {11}, 11, 20},
        {"25 is more than double", {25}, 25, 25},
        {"21 beats 20", {21}, 21, 21},
        {"10 fits", {10}, 10, 10},
        {"doubling twice", {11, 21}, 21, 40},
        {"shrinking keeps the room", {11, 5}, 5, 20},
        {"same count", {7, 7}, 7, 10},
        {"reserve below the room", {-5}, 0, 10},
        {"reserve 11 is exact", {-11}, 0, 11},
        {"reserve 11 then resize 12", {-11, 12}, 12, 22},
        {"reserve never shrinks", {30, -12}, 30, 30},
        {"resize to 0", {4, 0}, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VariableAttribute<TypeParam> attribute{marked_default<TypeParam>(), {}};
        for (const int step : c.steps) {
            if (step >= 0) {
                attribute.resize_values(static_cast<index_t>(step));
            } else {
                attribute.reserve_values(static_cast<index_t>(-step));
            }
        }
        EXPECT_EQ(attribute.nb_values(), c.expected_count);
        EXPECT_EQ(attribute.capacity(), c.expected_capacity);
        // Every value added by resize is the attribute's default.
        EXPECT_EQ(values_of(attribute),
                  std::vector<TypeParam>(c.expected_count, marked_default<TypeParam>()));
    }
}

TYPED_TEST(VariableAttributeTest, ResizeKeepsValuesAndFillsWithTheDefault) {
    const auto attribute = test::make_filled<TypeParam>(4);
    // Reserving 40 first means the resize to 6 needs no growth, and the later shrink to 2 still
    // leaves capacity at 40.
    attribute->reserve_values(40);
    attribute->resize_values(6);
    auto expected = samples<TypeParam>(4);
    expected.push_back(marked_default<TypeParam>());
    expected.push_back(marked_default<TypeParam>());
    EXPECT_EQ(values_of(*attribute), expected);
    attribute->resize_values(2);
    EXPECT_EQ(values_of(*attribute), samples<TypeParam>(2));
    EXPECT_EQ(attribute->capacity(), 40U);
}

TYPED_TEST(VariableAttributeTest, EraseMaskedKeepsOrderAndRoom) {
    const auto attribute = test::make_filled<TypeParam>(12);
    const index_t capacity = attribute->capacity();
    std::vector<bool> mask(12, false);
    std::vector<TypeParam> expected;
    for (index_t i = 0; i < 12; ++i) {
        // Indices 0, 4, 8 and 7 are masked, so four values go and the other eight keep their
        // order.
        mask[i] = i % 4 == 0 || i == 7;
        if (!mask[i]) {
            expected.push_back(sample<TypeParam>(i));
        }
    }
    EXPECT_EQ(attribute->erase_masked(mask), 4U);
    EXPECT_EQ(values_of(*attribute), expected);
    EXPECT_EQ(attribute->capacity(), capacity);
    // A mask with no bit set removes nothing and reports 0.
    EXPECT_EQ(attribute->erase_masked(std::vector<bool>(8, false)), 0U);
    EXPECT_EQ(values_of(*attribute), expected);
}

// After apply_permutation, index k holds the value that was at old index permutation[k], as the
// out-of-place expected vector is built.
TYPED_TEST(VariableAttributeTest, ApplyPermutationMatchesOutOfPlaceReordering) {
    std::mt19937 random{20240611U};
    for (const index_t count : {1U, 2U, 17U, 64U}) {
        SCOPED_TRACE(count);
        std::vector<index_t> permutation(count);
        std::iota(permutation.begin(), permutation.end(), 0U);
        std::shuffle(permutation.begin(), permutation.end(), random);
        // Two extra values lie past the permutation's length and must stay where they were.
        const auto attribute = test::make_filled<TypeParam>(count + 2);
        attribute->apply_permutation(permutation);
        std::vector<TypeParam> expected;
        for (index_t k = 0; k < count; ++k) {
            expected.push_back(sample<TypeParam>(permutation[k]));
        }
        // The permutation covers the first count values only.
        expected.push_back(sample<TypeParam>(count));
        expected.push_back(sample<TypeParam>(count + 1));
        EXPECT_EQ(values_of(*attribute), expected);
    }
}

TEST(VariableAttribute, UnsignedValueAsFloatRoundsToNearestEven) {
    // From 2^24 up, floats are spaced 2 apart. 2^24 + 1 is a tie and goes to the even 16777216.
    // 2^24 + 3 is a tie between 16777218 and 16777220 and goes to the even 16777220. 0xFFFFFFFF
    // rounds up to 2^32.
    const std::vector<std::pair<unsigned int, float>> cases{
        {0U, 0.0F},
        {3U, 3.0F},
        {(1U << 24) + 1, 16777216.0F},
        {(1U << 24) + 3, 16777220.0F},
        {0xFFFFFFFFU, 4294967296.0F},
    };
    VariableAttribute<unsigned int> attribute{0U, {}};
    attribute.resize_values(static_cast<index_t>(cases.size()));
    for (index_t i = 0; i < cases.size(); ++i) {
        attribute.store_value(i, cases[i].first);
    }
    for (index_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(attribute.value_as_float(i), cases[i].second);
        // For these scalar values, second_value_as_float with component 3 returns the same number
        // as value_as_float.
        EXPECT_EQ(attribute.second_value_as_float(i, 3), cases[i].second);
    }
}

TEST(VariableAttribute, BoolValuesAreBytesReadInPlace) {
    VariableAttribute<bool> attribute{true, {}};
    attribute.resize_values(3);
    attribute.store_value(1, false);
    EXPECT_EQ(attribute.value_as_float(0), 1.0F);
    EXPECT_EQ(attribute.value_as_float(1), 0.0F);

    // value_at refers to the stored bytes, one after the other.
    const bool& first = attribute.value_at(0);
    const bool& second = attribute.value_at(1);
    // value_at of neighbouring indices gives addresses one byte apart, so bools are stored as
    // plain bytes, not packed bits.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&second) -
                  reinterpret_cast<const unsigned char*>(&first),
              1);
    attribute.store_value(1, true);
    // The reference taken earlier sees the later store_value, so storing writes into the same
    // byte.
    EXPECT_TRUE(second);

    attribute.store_value(2, false);
    attribute.reset_value(AttributeManager{}, 2);
    unsigned char byte = 0;
    std::memcpy(&byte, &attribute.value_at(2), 1);
    // After reset to the default true, the stored byte holds exactly 1.
    EXPECT_EQ(byte, 1U);
}

TEST(VariableAttribute, BoolPermutation) {
    VariableAttribute<bool> attribute{false, {}};
    attribute.resize_values(3);
    attribute.store_value(0, true);
    const std::vector<index_t> permutation{1, 2, 0};
    // New index k takes old index permutation[k]: true moves from index 0 to index 2, giving
    // {false, false, true}.
    attribute.apply_permutation(permutation);
    EXPECT_EQ(values_of(attribute), (std::vector<bool>{false, false, true}));
}

TEST(VariableAttribute, DequeHasNoFloatButStillChecksTheIndex) {
    const auto attribute = test::make_filled<PointDeque>(2);
    // PointDeque has no float value and reads as 0, yet index 2, equal to the count, still throws.
    EXPECT_EQ(attribute->value_as_float(1), 0.0F);
    expect_invalid_subscript([&] { attribute->value_as_float(2); });
}

#if defined(__GNUC__) && !defined(_WIN32)
// Itanium C++ ABI: a pointer to a virtual member function holds 1 + its byte offset in the
// vtable, and the destructor takes two entries. Checks the operations keep their places.
template <typename Member>
std::ptrdiff_t vtable_entry(Member member) {
    // A pointer to a member function is two words under this ABI; only the first word is read
    // here.
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof(words));
    // A remainder of 1 shows the first word is a vtable offset plus one. For example, byte offset
    // 16 with 8-byte pointers gives 17, and (17 - 1) / 8 is slot 2.
    EXPECT_EQ(words[0] % static_cast<std::ptrdiff_t>(sizeof(void*)), 1);
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(AttributeBase, VirtualOperationsKeepTheirOrder) {
    const std::vector<std::ptrdiff_t> entries{
        vtable_entry(&AttributeBase::value_as_float),
        vtable_entry(&AttributeBase::second_value_as_float),
        vtable_entry(&AttributeBase::has_float_value),
        vtable_entry(&AttributeBase::always_true_flag),
        vtable_entry(&AttributeBase::value_type_name),
        vtable_entry(&AttributeBase::duplicate),
        vtable_entry(&AttributeBase::copy_from),
        vtable_entry(&AttributeBase::resize_values),
        vtable_entry(&AttributeBase::reserve_values),
        vtable_entry(&AttributeBase::erase_masked),
        vtable_entry(&AttributeBase::apply_permutation),
        vtable_entry(&AttributeBase::reset_value),
        vtable_entry(&AttributeBase::copy_value),
        vtable_entry(&ReadOnlyAttribute<unsigned int>::value_at),
        vtable_entry(&ReadOnlyAttribute<PointDeque>::value_at),
    };
    // Slots 0 and 1 are the destructor's pair, so the operations follow from slot 2 in this order.
    // value_at of both ReadOnlyAttribute instantiations sits at slot 15, right after the base's
    // last operation.
    const std::vector<std::ptrdiff_t> expected{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
    EXPECT_EQ(entries, expected);
}
#endif

TEST(AttributeProperties, TwoOneByteFlags) {
    // Two bytes in all means each flag takes one byte. By default assignable is true and
    // interpolable is false.
    EXPECT_EQ(sizeof(AttributeProperties), 2U);
    const AttributeProperties defaults;
    EXPECT_TRUE(defaults.assignable);
    EXPECT_FALSE(defaults.interpolable);
}

}  // namespace
}  // namespace zelvar
