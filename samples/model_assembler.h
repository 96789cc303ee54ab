#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <zelvar/geometry/point.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section_builder.h>

namespace zelvar {
namespace samples {
namespace detail {

template <index_t dim>
struct BuilderOf;
template <>
struct BuilderOf<2> {
    using Model = Section;
    using Builder = SectionBuilder;
};
template <>
struct BuilderOf<3> {
    using Model = BRep;
    using Builder = BRepBuilder;
};

// Builds a conformal model from unique vertices: every point is created once as a unique vertex,
// and components are given as lists of unique vertices, so shared vertices have the very same
// coordinates and bindings in every mesh that uses them.
template <index_t dim>
class ModelAssembler {
public:
    using Model = typename BuilderOf<dim>::Model;
    using UniqueVertices = std::vector<index_t>;

    explicit ModelAssembler(Model& model) : builder_(model) {}

    index_t add_point(const Point<dim>& point) {
        points_.push_back(point);
        return builder_.create_unique_vertex();
    }
    const Point<dim>& point(index_t unique_vertex) const { return points_[unique_vertex]; }

    // A corner on the unique vertex.
    uuid add_corner(index_t unique_vertex) {
        const uuid id = builder_.add_corner();
        const index_t vertex =
            builder_.corner_mesh_builder(id)->create_point(points_[unique_vertex]);
        builder_.set_unique_vertex({{Corner<dim>::component_type_static(), id}, vertex},
                                   unique_vertex);
        corners_.emplace(unique_vertex, id);
        return id;
    }

    // The unique vertices of a straight chain of `segments` edges from a to b, both included.
    UniqueVertices straight_chain(index_t a, index_t b, index_t segments) {
        UniqueVertices chain{a};
        for (index_t i = 1; i < segments; ++i) {
            const double t = static_cast<double>(i) / segments;
            chain.push_back(add_point(points_[a] * (1.0 - t) + points_[b] * t));
        }
        chain.push_back(b);
        return chain;
    }

    // A line whose mesh vertices follow the unique vertices (one mesh vertex per entry, so a
    // chain that starts and ends on one unique vertex has two mesh vertices there). With `loop`,
    // an edge joins the last vertex back to the first. Corners at the chain's ends bound it.
    uuid add_line(const UniqueVertices& chain, bool loop = false) {
        const uuid id = builder_.add_line();
        auto mesh = builder_.line_mesh_builder(id);
        const auto count = static_cast<index_t>(chain.size());
        const index_t first = mesh->create_vertices(count);
        const ComponentDescriptor component{Line<dim>::component_type_static(), id};
        for (index_t i = 0; i < count; ++i) {
            mesh->set_point(first + i, points_[chain[i]]);
            builder_.set_unique_vertex({component, first + i}, chain[i]);
        }
        for (index_t i = 0; i + 1 < count; ++i) {
            mesh->create_edge(first + i, first + i + 1);
        }
        if (loop) {
            mesh->create_edge(first + count - 1, first);
        }
        for (const index_t end : {chain.front(), chain.back()}) {
            const auto corner = corners_.find(end);
            if (corner != corners_.end()) {
                builder_.add_corner_line_boundary(corner->second, id);
            }
        }
        lines_.push_back({id, chain});
        return id;
    }

    // The straight line from corner vertex a to corner vertex b, created on first use; returns
    // its unique vertices oriented from a to b.
    UniqueVertices side(index_t a, index_t b, index_t segments) {
        for (const auto& line : lines_) {
            if (line.chain.front() == a && line.chain.back() == b) {
                return line.chain;
            }
            if (line.chain.front() == b && line.chain.back() == a) {
                return {line.chain.rbegin(), line.chain.rend()};
            }
        }
        add_line(straight_chain(a, b, segments));
        return lines_.back().chain;
    }
    uuid line_between(index_t a, index_t b) const {
        for (const auto& line : lines_) {
            if ((line.chain.front() == a && line.chain.back() == b) ||
                (line.chain.front() == b && line.chain.back() == a)) {
                return line.id;
            }
        }
        return uuid{};
    }

    // A surface whose polygons are given by unique vertices; one mesh vertex per unique vertex.
    uuid add_surface(const std::vector<UniqueVertices>& polygons, SurfaceMeshKind kind) {
        const uuid id = builder_.add_surface(kind);
        auto mesh = builder_.surface_mesh_builder(id);
        const ComponentDescriptor component{Surface<dim>::component_type_static(), id};
        absl::flat_hash_map<index_t, index_t> vertex_of;
        std::vector<index_t> polygon;
        for (const auto& unique_polygon : polygons) {
            polygon.clear();
            for (const index_t unique_vertex : unique_polygon) {
                auto found = vertex_of.find(unique_vertex);
                if (found == vertex_of.end()) {
                    const index_t vertex = mesh->create_point(points_[unique_vertex]);
                    builder_.set_unique_vertex({component, vertex}, unique_vertex);
                    found = vertex_of.emplace(unique_vertex, vertex).first;
                }
                polygon.push_back(found->second);
            }
            mesh->create_polygon(polygon);
        }
        mesh->compute_polygon_adjacencies();
        return id;
    }

    // Polygons of a grid patch from its four sides: bottom runs from corner 00 to 10, top from
    // 01 to 11, left from 00 to 01 and right from 10 to 11. Inner points are placed bilinearly.
    std::vector<UniqueVertices> grid_polygons(const UniqueVertices& bottom,
                                              const UniqueVertices& top, const UniqueVertices& left,
                                              const UniqueVertices& right, bool triangles) {
        const auto nu = static_cast<index_t>(bottom.size() - 1);
        const auto nv = static_cast<index_t>(left.size() - 1);
        // Copies: add_point below may move the stored points.
        const Point<dim> p00 = points_[bottom.front()];
        const Point<dim> p10 = points_[bottom.back()];
        const Point<dim> p01 = points_[top.front()];
        const Point<dim> p11 = points_[top.back()];
        std::vector<UniqueVertices> nodes(nu + 1, UniqueVertices(nv + 1, NO_ID));
        for (index_t i = 0; i <= nu; ++i) {
            nodes[i][0] = bottom[i];
            nodes[i][nv] = top[i];
        }
        for (index_t j = 0; j <= nv; ++j) {
            nodes[0][j] = left[j];
            nodes[nu][j] = right[j];
        }
        for (index_t i = 1; i < nu; ++i) {
            const double s = static_cast<double>(i) / nu;
            for (index_t j = 1; j < nv; ++j) {
                const double t = static_cast<double>(j) / nv;
                nodes[i][j] = add_point(p00 * ((1 - s) * (1 - t)) + p10 * (s * (1 - t)) +
                                        p01 * ((1 - s) * t) + p11 * (s * t));
            }
        }
        std::vector<UniqueVertices> polygons;
        for (index_t i = 0; i < nu; ++i) {
            for (index_t j = 0; j < nv; ++j) {
                const index_t a = nodes[i][j];
                const index_t b = nodes[i + 1][j];
                const index_t c = nodes[i + 1][j + 1];
                const index_t d = nodes[i][j + 1];
                if (triangles) {
                    polygons.push_back({a, b, c});
                    polygons.push_back({a, c, d});
                } else {
                    polygons.push_back({a, b, c, d});
                }
            }
        }
        return polygons;
    }

    // A patch on four corner vertices (00, 10, 11, 01), its sides made or reused as lines of
    // `resolution` edges, bounded by those lines.
    uuid add_patch(index_t c00, index_t c10, index_t c11, index_t c01, index_t resolution,
                   SurfaceMeshKind kind) {
        const auto bottom = side(c00, c10, resolution);
        const auto top = side(c01, c11, resolution);
        const auto left = side(c00, c01, resolution);
        const auto right = side(c10, c11, resolution);
        const uuid id = add_surface(
            grid_polygons(bottom, top, left, right, kind == SurfaceMeshKind::triangulated), kind);
        for (const auto& ends :
             {std::pair{c00, c10}, std::pair{c01, c11}, std::pair{c00, c01}, std::pair{c10, c11}}) {
            builder_.add_line_surface_boundary(line_between(ends.first, ends.second), id);
        }
        return id;
    }

    typename BuilderOf<dim>::Builder& builder() { return builder_; }

private:
    struct LineRecord {
        uuid id;
        UniqueVertices chain;
    };

    typename BuilderOf<dim>::Builder builder_;
    std::vector<Point<dim>> points_;
    absl::flat_hash_map<index_t, uuid> corners_;
    std::vector<LineRecord> lines_;
};

}  // namespace detail
}  // namespace samples
}  // namespace zelvar
