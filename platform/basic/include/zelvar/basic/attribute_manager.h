#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include <zelvar/basic/attribute.h>
#include <zelvar/basic/corvane_exception.h>

namespace zelvar {

// Named attributes of one element kind of a mesh (its vertices, edges or polygons), all kept
// with one value per element. Used by one thread at a time; managers share no state.
class ZELVAR_BASIC_API AttributeManager {
public:
    AttributeManager();
    ~AttributeManager();
    // Copies are deep: every attribute is duplicated.
    AttributeManager(const AttributeManager& other);
    AttributeManager& operator=(const AttributeManager& other);
    AttributeManager(AttributeManager&& other) noexcept;
    AttributeManager& operator=(AttributeManager&& other) noexcept;

    // The attribute registered under the name, shared with the manager, or an empty pointer.
    std::shared_ptr<AttributeBase> find_attribute_base(absl::string_view name) const;

    // Keeps the attribute under the name, replacing any other one, after sizing it to
    // nb_elements().
    void register_attribute(std::shared_ptr<AttributeBase> attribute, absl::string_view name);

    // Drops the manager's share of the named attribute; nothing happens for an unknown name.
    void delete_attribute(absl::string_view name);

    // The attribute of that name if it is an Attribute<T>, otherwise a new one registered under
    // the name. Throws when somebody else holds a different attribute under the name.
    template <template <typename> class Attribute, typename T>
    std::shared_ptr<Attribute<T>> find_or_create_attribute(absl::string_view name, T default_value,
                                                           AttributeProperties properties);

    bool attribute_exists(absl::string_view name) const;
    // Sorted, so that callers see a stable order.
    std::vector<std::string> attribute_names() const;

    index_t nb_elements() const { return nb_elements_; }

    // Every attribute then holds n values; new ones take the attribute's default value.
    void resize(index_t n);
    void reserve(index_t n);
    // Removes the elements whose entry is true; the mask holds one entry per element.
    void delete_elements(const std::vector<bool>& to_delete);
    // new[k] = old[permutation[k]]; the permutation holds 0 to nb_elements() - 1 once each.
    void permute_elements(absl::Span<const index_t> permutation);
    // Replaces every attribute with a duplicate of from's, under the same names, and takes
    // from's element count.
    void copy(const AttributeManager& from);
    // Drops every attribute and every element.
    void clear();

private:
    absl::flat_hash_map<std::string, std::shared_ptr<AttributeBase>> attributes_;
    index_t nb_elements_{0};
};

template <template <typename> class Attribute, typename T>
std::shared_ptr<Attribute<T>> AttributeManager::find_or_create_attribute(
    absl::string_view name, T default_value, AttributeProperties properties) {
    const std::shared_ptr<AttributeBase> found = find_attribute_base(name);
    if (auto typed = std::dynamic_pointer_cast<Attribute<T>>(found)) {
        return typed;
    }
    // A registration that nobody else owns may be replaced; one that somebody holds may not.
    if (found.use_count() >= 2) {
        throw CorvaneException{
            "[AttributeManager::find_or_create_attribute] Do not instantiate an attribute if an "
            "instantiated attribute of the same name with different storage already exists."};
    }
    auto created = std::make_shared<Attribute<T>>(std::move(default_value), properties);
    register_attribute(created, name);
    return created;
}

}  // namespace zelvar
