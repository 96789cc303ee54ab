/*
 * Keeps a map from names to attributes and one element count, and applies each change to every
 * element (resize, reserve, deletion by mask, permutation) to every registered attribute through
 * the AttributeBase interface. Sizes, masks and permutations are checked here before any attribute
 * is touched, so the attributes can trust them. Copies duplicate each attribute, while moves hand
 * the map over and leave the source empty with zero elements.
 */
#include <zelvar/basic/attribute_manager.h>

#include <algorithm>

#include <absl/strings/str_cat.h>

namespace zelvar {

AttributeManager::AttributeManager() = default;

AttributeManager::~AttributeManager() = default;

AttributeManager::AttributeManager(const AttributeManager& other) {
    copy(other);
}

AttributeManager& AttributeManager::operator=(const AttributeManager& other) {
    copy(other);
    return *this;
}

// Clearing the source after the move leaves it as an empty map with zero elements.
AttributeManager::AttributeManager(AttributeManager&& other) noexcept
    : attributes_(std::move(other.attributes_)), nb_elements_(other.nb_elements_) {
    other.attributes_.clear();
    other.nb_elements_ = 0;
}

AttributeManager& AttributeManager::operator=(AttributeManager&& other) noexcept {
    // The self-check stops a self-move from clearing the map it has just moved from.
    if (this != &other) {
        attributes_ = std::move(other.attributes_);
        nb_elements_ = other.nb_elements_;
        other.attributes_.clear();
        other.nb_elements_ = 0;
    }
    return *this;
}

std::shared_ptr<AttributeBase> AttributeManager::find_attribute_base(absl::string_view name) const {
    const auto it = attributes_.find(name);
    if (it == attributes_.end()) {
        return {};
    }
    return it->second;
}

void AttributeManager::register_attribute(std::shared_ptr<AttributeBase> attribute,
                                          absl::string_view name) {
    // A null attribute is refused before anything changes.
    if (attribute == nullptr) {
        throw CorvaneException{absl::StrCat(
            "[AttributeManager::register_attribute] No attribute given for \"", name, "\"")};
    }
    // Sized before it is stored, so a failure leaves the manager as it was.
    attribute->resize_values(nb_elements_);
    // insert_or_assign replaces any attribute already under the name, dropping the manager's share
    // of the old one.
    attributes_.insert_or_assign(std::string{name}, std::move(attribute));
}

void AttributeManager::delete_attribute(absl::string_view name) {
    const auto it = attributes_.find(name);
    if (it != attributes_.end()) {
        attributes_.erase(it);
    }
}

bool AttributeManager::attribute_exists(absl::string_view name) const {
    return attributes_.contains(name);
}

std::vector<std::string> AttributeManager::attribute_names() const {
    std::vector<std::string> names;
    names.reserve(attributes_.size());
    for (const auto& entry : attributes_) {
        names.push_back(entry.first);
    }
    // The hash map's iteration order is unspecified, so the names are sorted before they are
    // returned.
    std::sort(names.begin(), names.end());
    return names;
}

void AttributeManager::resize(index_t n) {
    for (const auto& entry : attributes_) {
        entry.second->resize_values(n);
    }
    // The count is set only after every attribute has been resized.
    nb_elements_ = n;
}

// Only capacity changes here, and nb_elements_ stays the same.
void AttributeManager::reserve(index_t n) {
    for (const auto& entry : attributes_) {
        entry.second->reserve_values(n);
    }
}

void AttributeManager::delete_elements(const std::vector<bool>& to_delete) {
    // The attributes trust the mask, so it is checked once here.
    if (to_delete.size() != nb_elements_) {
        throw CorvaneException{absl::StrCat("[AttributeManager::delete_elements] The mask has ",
                                            to_delete.size(), " entries for ", nb_elements_,
                                            " elements")};
    }
    const auto nb_deleted =
        static_cast<index_t>(std::count(to_delete.begin(), to_delete.end(), true));
    // An all-false mask returns before any attribute is touched. For example, five elements with
    // two true entries leave three.
    if (nb_deleted == 0) {
        return;
    }
    for (const auto& entry : attributes_) {
        entry.second->erase_masked(to_delete);
    }
    nb_elements_ -= nb_deleted;
}

void AttributeManager::permute_elements(absl::Span<const index_t> permutation) {
    // A repeated or missing entry would make the in-place cycle walk loop or write out of range.
    if (permutation.size() != nb_elements_) {
        throw CorvaneException{
            absl::StrCat("[AttributeManager::permute_elements] The permutation has ",
                         permutation.size(), " entries for ", nb_elements_, " elements")};
    }
    // Each entry must be below nb_elements_ and not seen before. For 3 elements, {2,0,1} passes,
    // while {0,0,2} throws at the second 0.
    std::vector<bool> seen(permutation.size(), false);
    for (const index_t old_position : permutation) {
        if (old_position >= nb_elements_ || seen[old_position]) {
            throw CorvaneException{absl::StrCat("[AttributeManager::permute_elements] Entry ",
                                                old_position,
                                                " is out of range or repeated: not a permutation")};
        }
        seen[old_position] = true;
    }
    for (const auto& entry : attributes_) {
        entry.second->apply_permutation(permutation);
    }
}

void AttributeManager::copy(const AttributeManager& from) {
    if (this == &from) {
        return;
    }
    // Duplicates go into a separate map that replaces attributes_ only at the end, so a throwing
    // duplicate() leaves this manager unchanged.
    absl::flat_hash_map<std::string, std::shared_ptr<AttributeBase>> copies;
    copies.reserve(from.attributes_.size());
    for (const auto& entry : from.attributes_) {
        copies.emplace(entry.first, entry.second->duplicate());
    }
    attributes_ = std::move(copies);
    nb_elements_ = from.nb_elements_;
}

void AttributeManager::clear() {
    attributes_.clear();
    nb_elements_ = 0;
}

}  // namespace zelvar
