/*
 * Keeps one stored value per element in a LargeVector, bool as BoolByte so that value_at can
 * return a bool reference; every read and write checks the index, then maps the stored value to a
 * T through AttributeStorage. The element-wide operations (resize, erase by mask, permutation,
 * reserve) follow the owner's element changes and hand the reordering to the detail helpers.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <zelvar/basic/attribute_storage.h>
#include <zelvar/basic/large_block_allocator.h>
#include <zelvar/basic/read_only_attribute.h>

namespace zelvar {

// One value of T per element, every access bounds-checked. bool values take one byte each.
template <typename T>
class ZELVAR_BASIC_API VariableAttribute final : public ReadOnlyAttribute<T> {
    using Storage = detail::AttributeStorage<T>;
    using Stored = typename Storage::Stored;

public:
    static constexpr index_t INITIAL_CAPACITY = 10;

    VariableAttribute(T default_value, AttributeProperties properties)
        : ReadOnlyAttribute<T>(properties), default_value_(std::move(default_value)) {
        // So the first ten appends need no reallocation.
        values_.reserve(INITIAL_CAPACITY);
    }

    const T& value_at(index_t element) const override {
        check(element);
        return Storage::get(values_[element]);
    }

    // The value is consumed even when the element is out of range.
    void store_value(index_t element, T value) {
        check(element);
        Storage::get(values_[element]) = std::move(value);
    }

    // Applies edit(T&) to the stored value in place.
    template <typename Edit>
    void edit_value(index_t element, Edit&& edit) {
        check(element);
        std::forward<Edit>(edit)(Storage::get(values_[element]));
    }

    const T& default_value() const { return default_value_; }
    index_t nb_values() const { return static_cast<index_t>(values_.size()); }
    index_t capacity() const { return static_cast<index_t>(values_.capacity()); }

    std::shared_ptr<AttributeBase> duplicate() const override {
        auto copy = std::make_shared<VariableAttribute>(default_value_, this->properties());
        copy->values_ = values_;
        return copy;
    }

    void copy_from(const AttributeBase& other, index_t n) override {
        // A source holding another value type makes dynamic_cast throw std::bad_cast.
        const auto& source = dynamic_cast<const VariableAttribute&>(other);
        default_value_ = source.default_value_;
        // With n of 0 only the default is taken, and the values stay as they were.
        if (n == 0) {
            return;
        }
        // Shrinks or grows to exactly n; each value is then read through value_at, which throws if
        // the source holds fewer than n.
        values_.resize(n);
        for (index_t i = 0; i < n; ++i) {
            Storage::get(values_[i]) = source.value_at(i);
        }
    }

    void resize_values(index_t n) override {
        const index_t capacity = this->capacity();
        // Example: with capacity 10 and n of 11, 20 is reserved.
        if (n > capacity) {
            // Doubling keeps one-at-a-time growth amortised constant.
            const index_t doubled = 2U * capacity;
            values_.reserve(std::max(n, doubled));
        }
        // One more value, the usual step while a mesh grows: an append, cheaper than a fill.
        if (n == values_.size() + 1) {
            // Stored{...} wraps the default in a BoolByte for bool.
            values_.push_back(Stored{default_value_});
            return;
        }
        // resize needs a Stored, which is T itself except for bool.
        if constexpr (std::is_same_v<Stored, T>) {
            values_.resize(n, default_value_);
        } else {
            values_.resize(n, Stored{default_value_});
        }
    }

    void reserve_values(index_t n) override { values_.reserve(n); }

    index_t erase_masked(const std::vector<bool>& mask) override {
        return detail::erase_masked_values(mask, values_);
    }

    void apply_permutation(absl::Span<const index_t> permutation) override {
        detail::permute_in_place(values_, permutation);
    }

    void reset_value(const AttributeManager& /*manager*/, index_t element) override {
        // store_value takes its value by value, so the default is copied rather than moved out.
        store_value(element, T(default_value_));
    }

    // The source value is copied before the store, so from equal to to works; both indices are
    // checked.
    void copy_value(index_t from, index_t to) override { store_value(to, T(this->value_at(from))); }

private:
    void check(index_t element) const {
        if (element >= values_.size()) {
            detail::throw_invalid_subscript();
        }
    }

    T default_value_;
    detail::LargeVector<Stored> values_;
};

}  // namespace zelvar
