#pragma once

#include <utility>

#include <absl/container/flat_hash_map.h>

#include <zelvar/basic/common.h>
#include <zelvar/basic/component_type.h>
#include <zelvar/basic/uuid.h>

namespace zelvar {

// Identifiers of source components and of their copies, both ways.
struct UuidTwoWayMapping {
    void map(const uuid& source, const uuid& copy) {
        source_to_copy.insert_or_assign(source, copy);
        copy_to_source.insert_or_assign(copy, source);
    }

    // Both throw std::out_of_range when the identifier is not mapped.
    const uuid& copy_of(const uuid& source) const { return source_to_copy.at(source); }
    const uuid& source_of(const uuid& copy) const { return copy_to_source.at(copy); }

    bool has_source(const uuid& source) const { return source_to_copy.contains(source); }
    bool has_copy(const uuid& copy) const { return copy_to_source.contains(copy); }
    index_t size() const { return static_cast<index_t>(source_to_copy.size()); }

    absl::flat_hash_map<uuid, uuid> source_to_copy;
    absl::flat_hash_map<uuid, uuid> copy_to_source;
};

// Record of a model copy: one two-way mapping per component type ("Corner", "Line", ...).
// Adding a type may move the others: take references into it once every type is in.
class ModelCopyMapping {
public:
    using Mappings = absl::flat_hash_map<ComponentType, UuidTwoWayMapping>;

    // Throw std::out_of_range when no component of that type was mapped.
    const UuidTwoWayMapping& at(const ComponentType& type) const { return mappings_.at(type); }
    UuidTwoWayMapping& at(const ComponentType& type) { return mappings_.at(type); }

    bool has_mapping_type(const ComponentType& type) const { return mappings_.contains(type); }

    // The mapping of that type, created empty when missing.
    UuidTwoWayMapping& mapping(const ComponentType& type) { return mappings_[type]; }
    // Throws std::out_of_range when missing.
    const UuidTwoWayMapping& mapping(const ComponentType& type) const { return mappings_.at(type); }

    void map(const ComponentType& type, const uuid& source, const uuid& copy) {
        mapping(type).map(source, copy);
    }

    index_t nb_mapping_types() const { return static_cast<index_t>(mappings_.size()); }
    bool empty() const { return mappings_.empty(); }

    Mappings::const_iterator begin() const { return mappings_.begin(); }
    Mappings::const_iterator end() const { return mappings_.end(); }

private:
    Mappings mappings_;
};

}  // namespace zelvar
