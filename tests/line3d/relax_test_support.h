#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/progress_logger.h>
#include <zelvar/metric.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/model/corner.h>
#include <zelvar/model/line.h>
#include <zelvar/model/surface.h>

namespace zelvar {
namespace test {

inline Point<3> px(double x) {
    return Point<3>{{x, 0, 0}};
}

// One line of a model: its points, the vertices that sit on corners, and its edges as vertex
// pairs in creation order (by default a chain 0-1, 1-2, ...).
struct LineDescription {
    std::vector<Point<3>> points;
    std::vector<index_t> corners;
    std::vector<std::pair<index_t, index_t>> edges;
};

// A surface of one triangle (or two sharing an edge) whose first vertex shares the unique
// vertex of one line vertex.
struct TriangleOnLine {
    index_t line;
    index_t vertex;
    bool two_triangles{false};
};

// Every line vertex gets its own unique vertex (a corner vertex shares it); triangles add a
// surface of one triangle each, with two vertices of their own off the line.
inline BRep make_lines_model(const std::vector<LineDescription>& lines,
                             const std::vector<TriangleOnLine>& triangles = {}) {
    BRep model;
    BRepBuilder builder{model};
    std::vector<uuid> line_ids;
    std::vector<index_t> first_unique;
    for (const LineDescription& description : lines) {
        const uuid line = builder.add_line();
        line_ids.push_back(line);
        const auto nb = static_cast<index_t>(description.points.size());
        const index_t first = builder.create_unique_vertices(nb);
        first_unique.push_back(first);
        auto mesh = builder.line_mesh_builder(line);
        for (index_t v = 0; v < nb; ++v) {
            mesh->create_point(description.points[v]);
            builder.set_unique_vertex({{Line<3>::component_type_static(), line}, v}, first + v);
        }
        if (description.edges.empty()) {
            for (index_t v = 0; v + 1 < nb; ++v) {
                mesh->create_edge(v, v + 1);
            }
        } else {
            for (const auto& edge : description.edges) {
                mesh->create_edge(edge.first, edge.second);
            }
        }
        for (const index_t v : description.corners) {
            const uuid corner = builder.add_corner();
            builder.corner_mesh_builder(corner)->create_point(description.points[v]);
            builder.set_unique_vertex({{Corner<3>::component_type_static(), corner}, 0}, first + v);
            builder.add_corner_line_boundary(corner, line);
        }
    }
    for (const TriangleOnLine& triangle : triangles) {
        const Point<3>& point = lines[triangle.line].points[triangle.vertex];
        const uuid surface = builder.add_surface();
        auto mesh = builder.surface_mesh_builder(surface);
        const index_t nb_others = triangle.two_triangles ? 3 : 2;
        const index_t others = builder.create_unique_vertices(nb_others);
        mesh->create_point(point);
        mesh->create_point(point + Point<3>{{0, 1, 0}});
        mesh->create_point(point + Point<3>{{0, 0, 1}});
        mesh->create_polygon(std::vector<index_t>{0, 1, 2});
        if (triangle.two_triangles) {
            mesh->create_point(point + Point<3>{{0, -1, 0}});
            mesh->create_polygon(std::vector<index_t>{0, 2, 3});
        }
        mesh->compute_polygon_adjacencies();
        const ComponentDescriptor component{Surface<3>::component_type_static(), surface};
        builder.set_unique_vertex({component, 0}, first_unique[triangle.line] + triangle.vertex);
        for (index_t v = 0; v < nb_others; ++v) {
            builder.set_unique_vertex({component, v + 1}, others + v);
        }
    }
    return model;
}

inline const Line<3>& nth_line(const BRep& model, index_t n) {
    auto it = model.lines().begin();
    for (index_t i = 0; i < n; ++i) {
        ++it;
    }
    return *it;
}

// The model of one line in which each pair (vertex, other) binds vertex to other's unique vertex.
inline BRep make_line_model(const LineDescription& line,
                            const std::vector<std::pair<index_t, index_t>>& shared) {
    BRep model = make_lines_model({line});
    BRepBuilder builder{model};
    const ComponentDescriptor component = nth_line(model, 0).component_id();
    for (const auto& [vertex, other] : shared) {
        builder.set_unique_vertex({component, vertex}, model.unique_vertex({component, other}));
    }
    return model;
}

inline std::vector<Point<3>> line_points(const Line<3>& line) {
    std::vector<Point<3>> points;
    for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
        points.push_back(line.mesh().point(v));
    }
    return points;
}

inline index_t nb_live_edges(const Line<3>& line) {
    index_t count = 0;
    for (index_t e = 0; e < line.mesh().nb_edges(); ++e) {
        count += line.mesh().is_edge_retired(e) ? 0 : 1;
    }
    return count;
}

inline bool has_working_attributes(const Line<3>& line) {
    const AttributeManager& manager = line.mesh().vertex_attribute_manager();
    return manager.attribute_exists("vertex stamp") || manager.attribute_exists("fixed");
}

// A constant wanted length that counts how often it is asked, and can fail on a given call.
class CountingSizeField final : public Metric<3> {
public:
    explicit CountingSizeField(double length, index_t fail_at_call = 0)
        : length_(length), fail_at_call_(fail_at_call) {}

    double target_length(const Point<3>& /*point*/) const override {
        const index_t call = ++calls_;
        if (call == fail_at_call_) {
            throw std::runtime_error{"size field failed"};
        }
        return length_;
    }

    index_t calls() const { return calls_.load(); }

private:
    double length_;
    index_t fail_at_call_;
    mutable std::atomic<index_t> calls_{0};
};

// Records what the progress loggers report while it is installed.
class ProgressRecorder final : public ProgressListener {
public:
    struct Log {
        std::string message;
        index_t steps{0};
        index_t increments{0};
        bool ended{false};
    };

    void started(const uuid& /*logger*/, const std::string& message, index_t steps) override {
        logs.push_back({message, steps, 0, false});
    }
    void incremented(const uuid& /*logger*/, const std::string& /*message*/, index_t /*current*/,
                     index_t /*steps*/) override {
        ++logs.back().increments;
    }
    void ended(const uuid& /*logger*/, const std::string& /*message*/, index_t /*current*/,
               index_t /*steps*/) override {
        logs.back().ended = true;
    }

    std::vector<Log> logs;
};

// Installs a recorder for the scope of a test.
class ScopedProgressRecorder {
public:
    ScopedProgressRecorder()
        : recorder_(std::make_shared<ProgressRecorder>()),
          previous_(ProgressLogger::set_listener(recorder_)) {}
    ~ScopedProgressRecorder() { ProgressLogger::set_listener(previous_); }
    ScopedProgressRecorder(const ScopedProgressRecorder&) = delete;
    ScopedProgressRecorder& operator=(const ScopedProgressRecorder&) = delete;

    const std::vector<ProgressRecorder::Log>& logs() const { return recorder_->logs; }

private:
    std::shared_ptr<ProgressRecorder> recorder_;
    std::shared_ptr<ProgressListener> previous_;
};

// The body of the child of expect_sound_in_child: limits, runs the check, reports, exits.
[[noreturn]] inline void run_check_and_exit(const std::function<std::string()>& check,
                                            unsigned seconds) {
    alarm(seconds);
#ifndef ZELVAR_TEST_SANITIZED
    const rlimit memory{rlim_t{2} << 30U, rlim_t{2} << 30U};
    setrlimit(RLIMIT_AS, &memory);
#endif
    std::string problems;
    try {
        problems = check();
    } catch (const std::exception& error) {
        problems = std::string{"exception: "} + error.what();
    }
    std::fprintf(stderr, "%s\n", problems.c_str());
    std::_Exit(problems.empty() ? 0 : 1);
}

// Runs the check in a child process under a time limit and (where no sanitizer reserves address
// space) a memory limit, so that a relaxation that never ends, or grows without bound, fails the
// test instead of holding the machine. The check returns what it found wrong, empty when all is
// well; the child prints that and exits with 0 only when it is empty. The child is the test
// program started again, so the thread pool works in it.
inline void expect_sound_in_child(const std::function<std::string()>& check,
                                  unsigned seconds = 60) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_check_and_exit(check, seconds), ::testing::ExitedWithCode(0), "");
}

template <typename Exception>
void expect_failure(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const Exception& error) {
        EXPECT_EQ(std::string{error.what()}, message);
    }
}

}  // namespace test
}  // namespace zelvar
