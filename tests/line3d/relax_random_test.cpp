#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/line3d/relax_lines.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/size_fields.h>

#include "relax_test_support.h"

namespace zelvar {
namespace {

struct RandomCase {
    const char* name;
    double offset;
    double scale;
    bool closed_chain;
    double wanted;
};

// Random open lines (corners at both ends) and loops without corners, relaxed with and without
// a size field: the relaxation ends and leaves a sound model. Far from the origin the edges are
// a few units in the last place long, where rounding could make moves undo each other.
TEST(RelaxLinesRandom, EndsAndStaysSound) {
    const std::vector<RandomCase> cases{
        {"unit scale", 0, 1, false, 0.5},
        {"far from the origin", 1e15, 1, false, 0.5},
        {"tiny edges", 0, 1e-12, false, 0.5e-12},
        {"a few units in the last place", 1e16, 8, false, 4},
        {"loops without corners", 0, 1, true, 0.5},
        {"loops collapsing", 0, 1, true, 100},
        {"open lines collapsing", 0, 1, false, 100},
    };
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned seed = 0; seed < 40; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937 random{seed};
            std::uniform_real_distribution<double> coordinate{-1, 1};
            std::uniform_int_distribution<index_t> size{3, 30};
            std::vector<test::LineDescription> lines;
            for (index_t l = 0; l < 3; ++l) {
                test::LineDescription line;
                const index_t nb = size(random);
                for (index_t v = 0; v < nb; ++v) {
                    line.points.push_back(
                        Point<3>{{c.offset + c.scale * coordinate(random),
                                  c.scale * coordinate(random), c.scale * coordinate(random)}});
                }
                if (c.closed_chain) {
                    for (index_t v = 0; v < nb; ++v) {
                        line.edges.emplace_back(v, (v + 1) % nb);
                    }
                } else {
                    line.corners = {0, nb - 1};
                }
                lines.push_back(line);
            }
            for (const bool sized : {false, true}) {
                BRep model = test::make_lines_model(lines);
                if (sized) {
                    EXPECT_NO_THROW(relax_lines(model, samples::ConstantSizeField<3>{c.wanted}));
                } else {
                    EXPECT_NO_THROW(relax_lines(model));
                }
                for (const Line<3>& line : model.lines()) {
                    EXPECT_FALSE(test::has_working_attributes(line));
                    // A loop keeps three edges however large the wanted length.
                    if (c.closed_chain) {
                        EXPECT_GE(line.mesh().nb_edges(), 3U);
                    }
                }
                const samples::ModelCheckReport report = samples::check_model(model);
                EXPECT_TRUE(report.valid()) << report.string();
            }
        }
    }
}

}  // namespace
}  // namespace zelvar
