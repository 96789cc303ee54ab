/*
 * Holds the components of one type as owned pointers in a vector, with a hash map from uuid to
 * vector position. add updates both, so the stored position always points at that component's
 * slot. Nothing here removes a component, so positions never shift. find and at go through the
 * map, while operator[] and range go straight to the vector.
 */
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <zelvar/basic/common.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/uuid.h>
#include <zelvar/model/component_range.h>

namespace zelvar {
namespace detail {

// Components of one type: insertion order kept, lookup by uuid in constant time. Components are
// held by pointer so references to them survive later insertions.
template <typename Component>
class ComponentStore {
public:
    index_t size() const { return static_cast<index_t>(components_.size()); }

    const Component* find(const uuid& id) const {
        const auto found = index_.find(id);
        // A missing id gives nullptr; at is the variant that throws.
        return found == index_.end() ? nullptr : components_[found->second].get();
    }
    Component* find(const uuid& id) {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : components_[found->second].get();
    }
    bool contains(const uuid& id) const { return index_.contains(id); }

    // Throws a CorvaneException "[<where>] ..." when absent.
    const Component& at(const uuid& id, const char* where = "ComponentStore::at") const {
        const Component* component = find(id);
        if (component == nullptr) {
            // throw_missing is marked noreturn, so the dereference below is never reached with
            // null.
            throw_missing(id, where);
        }
        return *component;
    }
    Component& at(const uuid& id, const char* where = "ComponentStore::at") {
        Component* component = find(id);
        if (component == nullptr) {
            throw_missing(id, where);
        }
        return *component;
    }

    // No bounds check: the position must lie between 0 and size() - 1, in insertion order.
    const Component& operator[](index_t position) const { return *components_[position]; }

    ComponentRange<Component> range() const { return ComponentRange<Component>{components_}; }

    // The caller makes sure the identifier is new.
    Component& add(std::unique_ptr<Component> component) {
        // The position is taken before push_back, so it is the new element's slot. With a repeated
        // id, emplace keeps the earlier entry: find still returns the first component, while the
        // new one is appended and counted.
        index_.emplace(component->id(), static_cast<index_t>(components_.size()));
        components_.push_back(std::move(component));
        return *components_.back();
    }

    void reserve(index_t n) {
        components_.reserve(n);
        index_.reserve(n);
    }

private:
    [[noreturn]] static void throw_missing(const uuid& id, const char* where) {
        // Gives messages such as "[Corners::corner] No Corner with id ... in the model".
        throw CorvaneException{std::string{"["} + where + "] No " +
                               Component::component_type_static().get() + " with id " +
                               id.string() + " in the model"};
    }

    std::vector<std::unique_ptr<Component>> components_;
    absl::flat_hash_map<uuid, index_t> index_;
};

}  // namespace detail
}  // namespace zelvar
