#include <cstdio>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "dump_difference.h"

namespace zelvar {
namespace {

struct Dump {
    int status{-1};
    std::string text;
};

// The background dump of `runs` preparations in a child process whose default pool has
// `threads` threads (the pool size is read once per process). The child limits its own memory
// and time.
Dump background_dump(const std::string& sample, int threads, int runs) {
    const std::string command = "ZELVAR_NUM_THREADS=" + std::to_string(threads) + " '" +
                                ZELVAR_BACKGROUND_DUMP + "' " + sample + ' ' +
                                std::to_string(runs) + " 2>&1";
    Dump dump;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return dump;
    }
    char buffer[1 << 16];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        dump.text.append(buffer, read);
    }
    const int status = pclose(pipe);
    dump.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return dump;
}

std::size_t number_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label + ' ');
    return at == std::string::npos ? 0 : std::stoul(text.substr(at + label.size() + 1));
}

// Each sample needs many splits across several surfaces (the section's on four surfaces
// sharing their lines); the same input and size field must give the same background, bit for
// bit and index for index, in every preparation and on one thread as on four, although every
// copy gets new identifiers.
TEST(BackgroundDeterminism, SameInputGivesTheSameBackgroundOnAnyRunAndThreadCount) {
    constexpr int runs = 4;
    for (const char* sample : {"cube", "fins", "section"}) {
        SCOPED_TRACE(sample);
        const Dump one = background_dump(sample, 1, runs);
        ASSERT_EQ(one.status, 0) << one.text.substr(0, 2000);
        const Dump four = background_dump(sample, 4, runs);
        ASSERT_EQ(four.status, 0) << four.text.substr(0, 2000);
        EXPECT_EQ(number_after(one.text, "threads"), 1U);
        EXPECT_EQ(number_after(four.text, "threads"), 4U);
        const std::size_t input = number_after(one.text, "input");
        const std::size_t background = number_after(one.text, "polygons");
        EXPECT_GT(input, 0U);
        EXPECT_GT(background, 20 * input);
        const std::size_t body = one.text.find("\ninput ");
        ASSERT_NE(body, std::string::npos);
        const std::string one_body = one.text.substr(body);
        const std::string four_body = four.text.substr(four.text.find("\ninput "));
        EXPECT_TRUE(one_body == four_body)
            << "1 and 4 threads differ at " << test::first_difference(one_body, four_body);
    }
}

}  // namespace
}  // namespace zelvar
