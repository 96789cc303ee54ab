/*
 * Keeps, for every registered component, four lists of component descriptors: boundaries,
 * incidences, internals and embeddings. Components are stored in relations_ in the order they are
 * registered, and index_ maps each id to its position there. Every lookup goes through
 * relations(), which throws a CorvaneException naming the caller when the id is unknown. The
 * add_*_relation methods write both directions of a relation in one call, and add_once keeps every
 * list free of duplicate ids. copy_relations replays another instance's lists into this one
 * through a ModelCopyMapping, once the copies are registered here.
 */
#include <zelvar/model/relationships.h>

#include <algorithm>
#include <string>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/model/model_copy_mapping.h>

namespace zelvar {
namespace {

bool contains_id(const Relationships::Descriptors& list, const uuid& id) {
    return std::any_of(list.begin(), list.end(), [&id](const ComponentDescriptor& descriptor) {
        return descriptor.id == id;
    });
}

// A second add of an id already listed is ignored, so the list keeps the first descriptor at its
// first position; ids are matched with no regard to type.
void add_once(Relationships::Descriptors& list, const ComponentDescriptor& descriptor) {
    if (!contains_id(list, descriptor.id)) {
        list.push_back(descriptor);
    }
}

}  // namespace

Relationships::Relationships() = default;
Relationships::~Relationships() = default;
Relationships::Relationships(Relationships&& other) noexcept = default;
Relationships& Relationships::operator=(Relationships&& other) noexcept = default;

// The message carries `where` in brackets, e.g. "[Relationships::boundaries] No component with id
// <id> in the model", so the failing accessor can be told apart.
const Relationships::ComponentRelations& Relationships::relations(const uuid& id,
                                                                  const char* where) const {
    const auto found = index_.find(id);
    if (found == index_.end()) {
        throw CorvaneException{std::string{"["} + where + "] No component with id " + id.string() +
                               " in the model"};
    }
    return relations_[found->second];
}

// Shares the const lookup and its error; casting the constness away is sound because this overload
// is only reachable on a non-const object.
Relationships::ComponentRelations& Relationships::relations(const uuid& id, const char* where) {
    const auto& found = static_cast<const Relationships&>(*this).relations(id, where);
    return const_cast<ComponentRelations&>(found);
}

index_t Relationships::nb_boundaries(const uuid& id) const {
    return static_cast<index_t>(relations(id, "Relationships::nb_boundaries").boundaries.size());
}
const Relationships::Descriptors& Relationships::boundaries(const uuid& id) const {
    return relations(id, "Relationships::boundaries").boundaries;
}
index_t Relationships::nb_incidences(const uuid& id) const {
    return static_cast<index_t>(relations(id, "Relationships::nb_incidences").incidences.size());
}
const Relationships::Descriptors& Relationships::incidences(const uuid& id) const {
    return relations(id, "Relationships::incidences").incidences;
}
index_t Relationships::nb_internals(const uuid& id) const {
    return static_cast<index_t>(relations(id, "Relationships::nb_internals").internals.size());
}
const Relationships::Descriptors& Relationships::internals(const uuid& id) const {
    return relations(id, "Relationships::internals").internals;
}
index_t Relationships::nb_embeddings(const uuid& id) const {
    return static_cast<index_t>(relations(id, "Relationships::nb_embeddings").embeddings.size());
}
const Relationships::Descriptors& Relationships::embeddings(const uuid& id) const {
    return relations(id, "Relationships::embeddings").embeddings;
}

// Only `incidence` is looked up: an unknown incidence throws, while an unknown boundary simply
// yields false.
bool Relationships::is_boundary(const uuid& boundary, const uuid& incidence) const {
    return contains_id(relations(incidence, "Relationships::is_boundary").boundaries, boundary);
}

bool Relationships::is_internal(const uuid& internal, const uuid& embedding) const {
    return contains_id(relations(embedding, "Relationships::is_internal").internals, internal);
}

// Registering an id again does nothing and keeps the first descriptor and its lists. The index is
// the size before push_back, so index_ and relations_ stay aligned: the third component gets index
// 2.
void Relationships::register_component(const ComponentDescriptor& component) {
    if (index_.contains(component.id)) {
        return;
    }
    index_.emplace(component.id, static_cast<index_t>(relations_.size()));
    relations_.push_back(ComponentRelations{component, {}, {}, {}, {}});
}

// Both ends are looked up before either list changes, so an unknown id throws with neither list
// touched. The incidence then lists the boundary, and the boundary lists the incidence.
void Relationships::add_boundary_relation(const uuid& boundary, const uuid& incidence,
                                          const char* where) {
    auto& bounding = relations(boundary, where);
    auto& bounded = relations(incidence, where);
    add_once(bounded.boundaries, bounding.component);
    add_once(bounding.incidences, bounded.component);
}

void Relationships::add_internal_relation(const uuid& internal, const uuid& embedding,
                                          const char* where) {
    auto& inside = relations(internal, where);
    auto& around = relations(embedding, where);
    add_once(around.internals, inside.component);
    add_once(inside.embeddings, around.component);
}

// A component with all four lists empty is skipped, so it needs no entry in the mapping. For the
// others, the component and each descriptor it lists are translated by type and id, and the copy
// must already be registered here or relations() throws.
void Relationships::copy_relations(const Relationships& source, const ModelCopyMapping& mapping,
                                   const char* where) {
    // Whole lists are copied per component so every list keeps the source's order.
    const auto copy_list = [&mapping](const Descriptors& from, Descriptors& to) {
        // A target list that starts empty takes the translated source list in its order, with no
        // duplicate scan per item; a non-empty one is merged through add_once, which skips ids it
        // already holds.
        const bool was_empty = to.empty();
        to.reserve(to.size() + from.size());
        for (const auto& descriptor : from) {
            ComponentDescriptor copied{
                descriptor.type, mapping.at(descriptor.type).source_to_copy.at(descriptor.id)};
            if (was_empty) {
                to.push_back(std::move(copied));
            } else {
                add_once(to, copied);
            }
        }
    };
    for (const auto& from : source.relations_) {
        if (from.boundaries.empty() && from.incidences.empty() && from.internals.empty() &&
            from.embeddings.empty()) {
            continue;
        }
        const uuid& copy_id = mapping.at(from.component.type).source_to_copy.at(from.component.id);
        auto& to = relations(copy_id, where);
        copy_list(from.boundaries, to.boundaries);
        copy_list(from.incidences, to.incidences);
        copy_list(from.internals, to.internals);
        copy_list(from.embeddings, to.embeddings);
    }
}

}  // namespace zelvar
