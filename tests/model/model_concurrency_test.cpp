/*
 * Exercises the model under concurrent use and checks that nothing a reader sees changes.
 * read_model walks lines and surfaces with const queries and sums the answers into a checksum.
 * Each test takes that checksum once before starting threads, then has reader threads recompute it
 * in a loop, counting mismatches, until an atomic flag is set after the other threads join. The
 * first test has writer threads fill empty lines through one shared BRepBuilder; the second has
 * two threads copy one const source in different ways. Both end by checking the results on one
 * thread.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/model/brep_builder.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/sample_models.h>

namespace zelvar {
namespace {

// Const queries on the parts of the model nobody writes; returns a checksum so the work is kept.
std::size_t read_model(const BRep& model) {
    std::size_t checksum = 0;
    for (const auto& line : model.lines()) {
        // This is counted for every line before the skip, new lines included: writers only touch
        // meshes, so relationship counts stay fixed.
        checksum += model.nb_boundaries(line.id());
        if (model.incidences(line.id()).empty()) {
            continue;  // One of the lines being written: its mesh is off limits.
        }
        checksum += model.is_closed(line) ? 1 : 0;
        for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
            // Vertex v of this line's mesh, as a MeshComponentVertex, is mapped to its unique
            // vertex. That unique vertex is then queried for its full list, its surface entries
            // and whether a corner shares it.
            const index_t u = model.unique_vertex({line.component_id(), v});
            checksum += model.mesh_component_vertices(u).size();
            checksum += model.mesh_component_vertices(u, ComponentType{"Surface"}).size();
            checksum += model.has_mesh_component_vertices(u, ComponentType{"Corner"}) ? 1 : 0;
        }
        for (const auto& corner : model.boundaries(line)) {
            checksum += model.unique_vertex({corner.component_id(), 0});
        }
    }
    for (const auto& surface : model.surfaces()) {
        checksum += surface.mesh().nb_polygons();
        // Unique vertex 0 is used for every surface; the sum gets the number of its entries on
        // that surface.
        checksum += model.mesh_component_vertices(0, surface.id()).size();
    }
    return checksum;
}

// Writers fill empty lines through line mesh builders taken from one shared model builder, each
// writer its own lines, while readers query the rest of the model.
TEST(ModelConcurrency, LineMeshBuildersWhileReading) {
    BRep model = samples::make_cube(6);
    BRepBuilder builder{model};
    constexpr index_t nb_new_lines = 24;
    constexpr index_t nb_writers = 4;
    constexpr index_t nb_readers = 3;
    constexpr index_t points_per_line = 200;
    std::vector<uuid> new_lines;
    for (index_t i = 0; i < nb_new_lines; ++i) {
        new_lines.push_back(builder.add_line());
    }
    // The baseline is taken before any thread starts. It stays valid because the new lines are
    // empty now and read_model skips their meshes later.
    const std::size_t expected_checksum = read_model(model);

    std::atomic<bool> writers_done{false};
    std::atomic<index_t> bad_reads{0};
    std::vector<std::thread> threads;
    for (index_t w = 0; w < nb_writers; ++w) {
        threads.emplace_back([&, w] {
            // Lines are split by stride: writer w takes lines w, w+4, w+8 and so on. With 24 lines
            // each of the 4 writers fills 6, and no line mesh has two writers.
            for (index_t i = w; i < nb_new_lines; i += nb_writers) {
                auto mesh = builder.line_mesh_builder(new_lines[i]);
                // create_vertices returns the index of the first vertex it made; indices are taken
                // from it instead of assuming 0.
                const index_t first = mesh->create_vertices(points_per_line);
                for (index_t v = 0; v < points_per_line; ++v) {
                    mesh->set_point(first + v, Point<3>{{static_cast<double>(v), 1.0 * i, 2.0}});
                }
                // The 200 vertices are chained by 199 edges, with edge first_edge+k joining vertex
                // first+k to first+k+1.
                const index_t first_edge = mesh->create_edges(points_per_line - 1);
                for (index_t k = 0; k + 1 < points_per_line; ++k) {
                    mesh->set_edge_vertex({first_edge + k, 0}, first + k);
                    mesh->set_edge_vertex({first_edge + k, 1}, first + k + 1);
                }
            }
        });
    }
    for (index_t r = 0; r < nb_readers; ++r) {
        threads.emplace_back([&] {
            // A do-while makes each reader run at least one full read, even if the writers finish
            // before it is scheduled.
            do {
                if (read_model(model) != expected_checksum) {
                    ++bad_reads;
                }
            } while (!writers_done.load());
        });
    }
    // Writers sit at indices 0..3 because they were pushed first. The flag is raised only after
    // all of them join, so readers keep reading during all writes.
    for (index_t w = 0; w < nb_writers; ++w) {
        threads[w].join();
    }
    writers_done = true;
    // Readers start at index nb_writers.
    for (index_t t = nb_writers; t < threads.size(); ++t) {
        threads[t].join();
    }
    EXPECT_EQ(bad_reads.load(), 0U);

    // Each line got exactly its own writes; binding them afterwards gives a valid model.
    for (const auto& id : new_lines) {
        const auto& line = model.line(id);
        ASSERT_EQ(line.mesh().nb_vertices(), points_per_line);
        ASSERT_EQ(line.mesh().nb_edges(), points_per_line - 1);
        // Writers never bind unique vertices, so even the last vertex (199) is still NO_ID.
        EXPECT_EQ(model.unique_vertex({line.component_id(), points_per_line - 1}), NO_ID);
        // Binding happens on one thread after all joins: each line gets 200 fresh unique vertices,
        // with its vertex v bound to first + v.
        const index_t first = builder.create_unique_vertices(points_per_line);
        for (index_t v = 0; v < points_per_line; ++v) {
            builder.set_unique_vertex({line.component_id(), v}, first + v);
        }
    }
    const auto report = samples::check_model(model);
    EXPECT_TRUE(report.valid()) << report.string();
}

// A full copy on one thread and a component-and-relationship copy on another read one source,
// while a third thread queries it.
TEST(ModelConcurrency, CopiesReadingOneSource) {
    const BRep source = samples::make_fins(8);
    const std::size_t expected_checksum = read_model(source);
    BRep background;
    BRep output;
    ModelCopyMapping background_mapping;
    ModelCopyMapping output_mapping;
    std::atomic<bool> done{false};
    std::atomic<index_t> bad_reads{0};

    std::thread reader{[&] {
        do {
            if (read_model(source) != expected_checksum) {
                ++bad_reads;
            }
        } while (!done.load());
    }};
    // Three rounds repeat the reads of source on fresh models; only the round 2 result is moved
    // out for checking.
    std::thread output_thread{[&] {
        for (int round = 0; round < 3; ++round) {
            BRep fresh;
            BRepBuilder builder{fresh};
            auto mapping = builder.copy_components(source);
            builder.copy_relationships(mapping, source);
            if (round == 2) {
                output = std::move(fresh);
                output_mapping = std::move(mapping);
            }
        }
    }};
    // Meanwhile the main thread runs a full copy three times, also keeping round 2.
    for (int round = 0; round < 3; ++round) {
        BRep fresh;
        auto mapping = BRepBuilder{fresh}.copy(source);
        if (round == 2) {
            background = std::move(fresh);
            background_mapping = std::move(mapping);
        }
    }
    // The flag is set only after both copiers finish, so the reader overlaps them for their whole
    // run.
    output_thread.join();
    done = true;
    reader.join();

    EXPECT_EQ(bad_reads.load(), 0U);
    EXPECT_TRUE(samples::check_model(background).valid());
    EXPECT_EQ(background.nb_unique_vertices(), source.nb_unique_vertices());
    // A component-and-relationship copy is expected to hold one unique vertex per source corner,
    // while the full copy matches the source's count.
    EXPECT_EQ(output.nb_unique_vertices(), source.nb_corners());
    for (const auto& line : source.lines()) {
        // copy_of maps a source line id to its id in that copy; equal incidence counts show
        // copy_relationships carried each line's incidences.
        const uuid copied = output_mapping.at(ComponentType{"Line"}).copy_of(line.id());
        EXPECT_EQ(output.nb_incidences(copied), source.nb_incidences(line.id()));
        EXPECT_TRUE(
            background.has_line(background_mapping.at(ComponentType{"Line"}).copy_of(line.id())));
    }
}

}  // namespace
}  // namespace zelvar
