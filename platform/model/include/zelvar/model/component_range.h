/*
 * Two read-only forward views over a model's components. ComponentRange walks a store's vector of
 * owned pointers and yields const references. RelatedComponentRange walks a list of
 * ComponentDescriptors of mixed types, skips those whose type is not Component's, and resolves
 * each remaining id through a ComponentStore. Neither view owns anything: both keep pointers to
 * the storage they were built from, so they must not outlive it.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include <zelvar/basic/common.h>
#include <zelvar/basic/component_type.h>

namespace zelvar {

namespace detail {
// Declared ahead, because component_store.h includes this header and these iterators only need a
// pointer to the store.
template <typename Component>
class ComponentStore;
}  // namespace detail

// The components of one type of a model, in insertion order, as const references. Valid while
// no component of that type is added.
template <typename Component>
class ComponentRange {
    using Storage = std::vector<std::unique_ptr<Component>>;

public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Component;
        using difference_type = std::ptrdiff_t;
        using pointer = const Component*;
        using reference = const Component&;

        Iterator() = default;
        explicit Iterator(typename Storage::const_iterator position) : position_(position) {}

        // Two steps: the vector iterator gives the unique_ptr, and the unique_ptr gives the
        // component.
        const Component& operator*() const { return **position_; }
        const Component* operator->() const { return position_->get(); }
        Iterator& operator++() {
            ++position_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator previous = *this;
            ++position_;
            return previous;
        }
        // Only positions are compared, so iterators taken from different vectors must not be
        // compared.
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.position_ == b.position_;
        }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return !(a == b); }

    private:
        typename Storage::const_iterator position_{};
    };

    // Keeps only the address, so the vector must outlive the range.
    explicit ComponentRange(const Storage& storage) : storage_(&storage) {}

    Iterator begin() const { return Iterator{storage_->begin()}; }
    Iterator end() const { return Iterator{storage_->end()}; }
    index_t size() const { return static_cast<index_t>(storage_->size()); }
    bool empty() const { return storage_->empty(); }

private:
    const Storage* storage_;
};

// The components of one type among a list of related components (the boundaries of a line,
// the internal lines of a surface, ...), in the order the relations were added. Valid while the
// model is not changed.
template <typename Component>
class RelatedComponentRange {
    using Descriptors = std::vector<ComponentDescriptor>;

public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Component;
        using difference_type = std::ptrdiff_t;
        using pointer = const Component*;
        using reference = const Component&;

        Iterator() = default;
        // The end bound is kept so the skipping can stop. Skipping right away makes begin land on
        // the first matching descriptor, or on end if there is none.
        Iterator(typename Descriptors::const_iterator position,
                 typename Descriptors::const_iterator end,
                 const detail::ComponentStore<Component>* store)
            : position_(position), end_(end), store_(store) {
            skip_other_types();
        }

        // Looks the id up in the store each time, and throws a CorvaneException if the descriptor
        // names an id the store does not hold.
        const Component& operator*() const { return store_->at(position_->id); }
        const Component* operator->() const { return &**this; }
        Iterator& operator++() {
            ++position_;
            skip_other_types();
            return *this;
        }
        Iterator operator++(int) {
            Iterator previous = *this;
            ++*this;
            return previous;
        }
        // Compares positions only, which is enough for iterators built from the same descriptor
        // list.
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.position_ == b.position_;
        }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return !(a == b); }

    private:
        void skip_other_types() {
            // With descriptors {Corner a, Line b, Corner c}, a Corner range yields a then c, and a
            // Line range yields only b.
            while (position_ != end_ && position_->type != type()) {
                ++position_;
            }
        }

        typename Descriptors::const_iterator position_{};
        typename Descriptors::const_iterator end_{};
        const detail::ComponentStore<Component>* store_{nullptr};
    };

    RelatedComponentRange(const Descriptors& descriptors,
                          const detail::ComponentStore<Component>& store)
        : descriptors_(&descriptors), store_(&store) {}

    Iterator begin() const { return Iterator{descriptors_->begin(), descriptors_->end(), store_}; }
    Iterator end() const { return Iterator{descriptors_->end(), descriptors_->end(), store_}; }

    // Counts by scanning the whole descriptor list on every call, so it takes linear time.
    index_t size() const {
        index_t count = 0;
        for (const auto& descriptor : *descriptors_) {
            if (descriptor.type == type()) {
                ++count;
            }
        }
        return count;
    }
    // A list that holds only other types counts as empty, because begin skips straight to end.
    bool empty() const { return begin() == end(); }

private:
    // The function-local static builds the type once per Component and reuses it for every
    // comparison. Its first-call setup is thread-safe under the language rules.
    static const ComponentType& type() {
        static const ComponentType component_type = Component::component_type_static();
        return component_type;
    }

    const Descriptors* descriptors_;
    const detail::ComponentStore<Component>* store_;
};

}  // namespace zelvar
