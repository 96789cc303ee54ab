#pragma once

#include <zelvar/model/component_range.h>
#include <zelvar/model/corners.h>
#include <zelvar/model/lines.h>
#include <zelvar/model/model_export.h>
#include <zelvar/model/relationships.h>
#include <zelvar/model/surfaces.h>
#include <zelvar/model/vertex_identifier.h>

namespace zelvar {
namespace detail {

// What BRep and Section share: corners, lines and surfaces with their meshes, the relations
// between them and the unique vertices. Changed only through the model's builder. Const queries
// may run on several threads at once.
template <index_t dim>
class ZELVAR_MODEL_API ModelBase : public Corners<dim>,
                                   public Lines<dim>,
                                   public Surfaces<dim>,
                                   public Relationships,
                                   public VertexIdentifier {
public:
    using Relationships::boundaries;
    using Relationships::embeddings;
    using Relationships::incidences;
    using Relationships::internals;

    index_t nb_components() const {
        return this->nb_corners() + this->nb_lines() + this->nb_surfaces();
    }
    bool has_component(const uuid& id) const {
        return this->has_corner(id) || this->has_line(id) || this->has_surface(id);
    }

    // The corners bounding a line.
    RelatedComponentRange<Corner<dim>> boundaries(const Line<dim>& line) const {
        return {Relationships::boundaries(line.id()), this->corner_store()};
    }
    // The lines bounding a surface.
    RelatedComponentRange<Line<dim>> boundaries(const Surface<dim>& surface) const {
        return {Relationships::boundaries(surface.id()), this->line_store()};
    }
    // The lines that a corner bounds.
    RelatedComponentRange<Line<dim>> incidences(const Corner<dim>& corner) const {
        return {Relationships::incidences(corner.id()), this->line_store()};
    }
    // The surfaces that a line bounds.
    RelatedComponentRange<Surface<dim>> incidences(const Line<dim>& line) const {
        return {Relationships::incidences(line.id()), this->surface_store()};
    }
    // The lines lying inside a surface.
    RelatedComponentRange<Line<dim>> internal_lines(const Surface<dim>& surface) const {
        return {Relationships::internals(surface.id()), this->line_store()};
    }
    // The corners lying inside a surface.
    RelatedComponentRange<Corner<dim>> internal_corners(const Surface<dim>& surface) const {
        return {Relationships::internals(surface.id()), this->corner_store()};
    }
    // The surfaces a line lies inside.
    RelatedComponentRange<Surface<dim>> embedding_surfaces(const Line<dim>& line) const {
        return {Relationships::embeddings(line.id()), this->surface_store()};
    }
    // The surfaces a corner lies inside.
    RelatedComponentRange<Surface<dim>> embedding_surfaces(const Corner<dim>& corner) const {
        return {Relationships::embeddings(corner.id()), this->surface_store()};
    }

    // True when the line's mesh is a loop (every vertex that has an edge has two), or when its
    // two free ends share one unique vertex. An empty mesh is not closed.
    bool is_closed(const Line<dim>& line) const;

protected:
    ModelBase() = default;
    ~ModelBase() = default;
    ModelBase(ModelBase&&) noexcept = default;
    ModelBase& operator=(ModelBase&&) noexcept = default;
    ModelBase(const ModelBase&) = delete;
    ModelBase& operator=(const ModelBase&) = delete;

private:
    friend class ModelBuilderBase<dim>;
};

extern template class ModelBase<2>;
extern template class ModelBase<3>;

}  // namespace detail
}  // namespace zelvar
