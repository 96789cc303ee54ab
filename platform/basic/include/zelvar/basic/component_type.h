/*
 * Identifies a model component by the name of its kind plus a uuid, with equality and an Abseil
 * hash over both fields, so descriptors can key hashed containers.
 */
#pragma once

#include <string>
#include <utility>

#include <zelvar/basic/named_type.h>
#include <zelvar/basic/uuid.h>

namespace zelvar {

struct ComponentTag {};
// Name of a kind of model component: "Corner", "Line", "Surface".
using ComponentType = NamedType<std::string, ComponentTag>;

// One component of a model.
struct ComponentDescriptor {
    ComponentDescriptor() = default;
    ComponentDescriptor(ComponentType component_type, const uuid& component_id)
        : type(std::move(component_type)), id(component_id) {}

    // Compares the 128-bit ids before the type strings, so differing components usually fail
    // without a string comparison.
    friend bool operator==(const ComponentDescriptor& a, const ComponentDescriptor& b) {
        return a.id == b.id && a.type == b.type;
    }
    friend bool operator!=(const ComponentDescriptor& a, const ComponentDescriptor& b) {
        return !(a == b);
    }
    template <typename H>
    friend H AbslHashValue(H h, const ComponentDescriptor& c) {
        return H::combine(std::move(h), c.type, c.id);
    }

    ComponentType type;
    uuid id;
};

}  // namespace zelvar
