#pragma once

#include <memory>
#include <vector>

#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include <zelvar/basic/attribute_properties.h>
#include <zelvar/basic/common.h>

namespace zelvar {

class AttributeManager;

// Interface through which an AttributeManager reaches an attribute of any value type. The order
// of the virtual operations is part of the interface: keep it.
class ZELVAR_BASIC_API AttributeBase {
public:
    AttributeBase(const AttributeBase&) = delete;
    AttributeBase& operator=(const AttributeBase&) = delete;
    AttributeBase(AttributeBase&&) = delete;
    AttributeBase& operator=(AttributeBase&&) = delete;

    virtual ~AttributeBase();

    // The value at the element as a float (0 when the value type has none); the element is
    // bounds-checked.
    virtual float value_as_float(index_t element) const = 0;
    // Same as value_as_float; item exists for multi-valued attributes and is not read here.
    virtual float second_value_as_float(index_t element, local_index_t item) const = 0;
    virtual bool has_float_value() const = 0;
    virtual bool always_true_flag() const = 0;
    // Run-time type name of the value type.
    virtual absl::string_view value_type_name() const = 0;

    // New unregistered attribute with the same properties, default value and values.
    virtual std::shared_ptr<AttributeBase> duplicate() const = 0;
    // Takes other's default value and its first n values (n = 0 keeps the values).
    virtual void copy_from(const AttributeBase& other, index_t n) = 0;
    // Exactly n values afterwards; new ones are copies of the default value.
    virtual void resize_values(index_t n) = 0;
    virtual void reserve_values(index_t n) = 0;
    // Removes the values whose mask entry is true; returns how many went.
    virtual index_t erase_masked(const std::vector<bool>& mask) = 0;
    // new[k] = old[permutation[k]].
    virtual void apply_permutation(absl::Span<const index_t> permutation) = 0;
    // The manager asking is not read: an attribute keeps no link to its manager.
    virtual void reset_value(const AttributeManager& manager, index_t element) = 0;
    virtual void copy_value(index_t from, index_t to) = 0;

    const AttributeProperties& properties() const { return properties_; }

protected:
    explicit AttributeBase(AttributeProperties properties) : properties_(properties) {}

private:
    AttributeProperties properties_;
};

namespace detail {

// Out of line so the bounds check stays one compare and a cold call.
[[noreturn]] ZELVAR_BASIC_API void throw_invalid_subscript();

}  // namespace detail

}  // namespace zelvar
