/*
 * Collects the corner vertices, line edges and surface polygons of a model into one point list and
 * one cell list, then writes them as a legacy ASCII VTK unstructured grid. The write template
 * flattens every component mesh into shared point storage. It shifts each mesh's local vertex
 * indices by the number of points already stored and records one VTK cell type per cell. VtkFile
 * wraps a C FILE so that the errno of the first failed write is kept and turned into a single
 * std::runtime_error by close. The two write_vtk overloads fix the dimension: 3 for BRep, 2 for
 * Section.
 */
#include "vtk_writer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvar {
namespace example {
namespace {

// A file written through the C library, so that the reason of a failed write (errno) is known;
// the first failure is kept and reported once the file is closed.
class VtkFile {
public:
    // path_ is declared before file_, so it is initialised first and fopen reads the moved-in
    // string; a failed open throws here with fopen's errno.
    explicit VtkFile(std::string path)
        : path_(std::move(path)), file_(std::fopen(path_.c_str(), "w")) {
        if (file_ == nullptr) {
            fail();
        }
    }
    VtkFile(const VtkFile&) = delete;
    VtkFile& operator=(const VtkFile&) = delete;
    // Only a file that close has not already closed is closed here, and any error from this fclose
    // is dropped, so callers learn of write errors only through close.
    ~VtkFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    VtkFile& put(std::string_view text) {
        // Once error_ is set, later writes are skipped, so the errno reported is that of the first
        // failure; a short fwrite counts as a failure.
        if (error_ == 0 && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
            error_ = errno;
        }
        return *this;
    }
    // Integers, and doubles in the shortest form that reads back to the same value.
    template <typename Number, typename = std::enable_if_t<std::is_arithmetic_v<Number>>>
    VtkFile& put(Number value) {
        // 32 characters hold any 64-bit integer with its sign and the longest shortest-form
        // double, such as -1.2345678901234567e-308 at 24 characters.
        char digits[32];
        const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
        return put(std::string_view{digits, static_cast<std::size_t>(written.ptr - digits)});
    }

    // Flushes and closes the file; throws when any write, the flush or the close failed.
    void close() {
        if (error_ == 0 && std::fflush(file_) != 0) {
            error_ = errno;
        }
        // fclose runs even after an earlier error so that the handle is released; its errno is
        // kept only when nothing failed before.
        if (std::fclose(file_) != 0 && error_ == 0) {
            error_ = errno;
        }
        // Cleared so that the destructor does not close the handle a second time.
        file_ = nullptr;
        if (error_ != 0) {
            // fail reads errno, so the kept first error is put back there; otherwise the message
            // would name whatever the later calls left behind.
            errno = error_;
            fail();
        }
    }

private:
    [[noreturn]] void fail() const {
        throw std::runtime_error{"cannot write '" + path_ + "': " + std::strerror(errno)};
    }

    std::string path_;
    std::FILE* file_;
    int error_{0};
};

template <typename Model, index_t dim>
void write(const Model& model, const std::string& path) {
    // points, cells and cell_types are filled together: cells hold indices into points, and
    // cell_types has one entry per cell in the same order.
    std::vector<std::array<double, 3>> points;
    std::vector<std::vector<index_t>> cells;
    std::vector<int> cell_types;
    // Coordinates beyond dim stay 0, so a Section point is written as x y 0; the returned index is
    // the new point's position in points.
    const auto add_point = [&points](const Point<dim>& point) {
        std::array<double, 3> xyz{0.0, 0.0, 0.0};
        for (index_t i = 0; i < dim; ++i) {
            xyz[i] = point.value(i);
        }
        points.push_back(xyz);
        return static_cast<index_t>(points.size() - 1);
    };
    constexpr int vertex_cell = 1, line_cell = 3, triangle_cell = 5, polygon_cell = 7;
    // Each corner vertex becomes its own point and a one-point vertex cell, even when a line or
    // surface also stores that position.
    for (const auto& corner : model.corners()) {
        const auto& mesh = corner.mesh();
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            cells.push_back({add_point(mesh.point(v))});
            cell_types.push_back(vertex_cell);
        }
    }
    for (const auto& line : model.lines()) {
        const auto& mesh = line.mesh();
        // Every vertex of the mesh is added, retired edges' ones included, so local vertex v is
        // point offset + v; with 4 corner points already stored, line vertex 2 is point 6.
        const index_t offset = static_cast<index_t>(points.size());
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            add_point(mesh.point(v));
        }
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            if (mesh.is_edge_retired(e)) {
                continue;
            }
            cells.push_back({offset + mesh.edge_vertex({e, 0}), offset + mesh.edge_vertex({e, 1})});
            cell_types.push_back(line_cell);
        }
    }
    for (const auto& surface : model.surfaces()) {
        const auto& mesh = surface.mesh();
        const index_t offset = static_cast<index_t>(points.size());
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            add_point(mesh.point(v));
        }
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            if (mesh.is_polygon_retired(p)) {
                continue;
            }
            std::vector<index_t> cell;
            for (local_index_t k = 0; k < mesh.nb_polygon_vertices(p); ++k) {
                cell.push_back(offset + mesh.polygon_vertex({p, k}));
            }
            // Exactly three vertices make a triangle; any other count, such as a quad, is written
            // as a general polygon.
            cell_types.push_back(cell.size() == 3 ? triangle_cell : polygon_cell);
            cells.push_back(std::move(cell));
        }
    }

    VtkFile out{path};
    out.put("# vtk DataFile Version 3.0\nzelvar model\nASCII\nDATASET UNSTRUCTURED_GRID\n");
    out.put("POINTS ").put(points.size()).put(" double\n");
    for (const auto& p : points) {
        out.put(p[0]).put(" ").put(p[1]).put(" ").put(p[2]).put("\n");
    }
    // The second number of the CELLS header counts every integer in that section: each cell's
    // vertex count plus its indices. A vertex cell and a triangle give 2 + 4 = 6.
    std::size_t size = 0;
    for (const auto& cell : cells) {
        size += cell.size() + 1;
    }
    out.put("CELLS ").put(cells.size()).put(" ").put(size).put("\n");
    for (const auto& cell : cells) {
        out.put(cell.size());
        for (const index_t v : cell) {
            out.put(" ").put(v);
        }
        out.put("\n");
    }
    out.put("CELL_TYPES ").put(cell_types.size()).put("\n");
    for (const int type : cell_types) {
        out.put(type).put("\n");
    }
    // Only this call reports write errors; an exception thrown before it leaves the destructor to
    // close the file silently.
    out.close();
}

}  // namespace

void write_vtk(const BRep& model, const std::string& path) {
    write<BRep, 3>(model, path);
}
void write_vtk(const Section& model, const std::string& path) {
    write<Section, 2>(model, path);
}

}  // namespace example
}  // namespace zelvar
