// Runs the example program as a child process and checks its exit status and messages.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The sanitizers reserve terabytes of address space: under them the child runs without a limit on
// it (only on its time).
#ifdef ZELVAR_TEST_SANITIZED
constexpr bool LIMITS_ADDRESS_SPACE = false;
#else
// When this holds, run() caps the child's address space at memory_gib GiB, and
// TheRangeOfResolutionsFollowsTheMemory depends on that cap to make the reported largest
// resolution change with the limit.
constexpr bool LIMITS_ADDRESS_SPACE = true;
#endif

// What one run of the child left behind: out and err hold the whole contents of the files its
// standard output and standard error were sent to.
struct Outcome {
    int status;  // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Reads the file byte for byte through stream-buffer iterators, so newlines and trailing text are
// kept exactly as written.
std::string read_file(const fs::path& path) {
    std::ifstream in{path};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// A folder of its own for each test, removed afterwards.
class ExampleProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six trailing X characters in place, so the buffer behind
        // pattern.data() becomes the path of the new folder; a fatal failure in SetUp stops the
        // test body from running.
        std::string pattern = (fs::temp_directory_path() / "remesh_example_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(folder_, ignored);
    }

    // Runs the example with `args` under a limit on its address space and on its time.
    Outcome run(const std::vector<std::string>& args, rlim_t memory_gib = 4) const {
        // Both capture files sit in the test's own folder and are removed after reading, so
        // files() later lists only what the example itself wrote.
        const fs::path out = folder_ / "stdout.txt";
        const fs::path err = folder_ / "stderr.txt";
        // Only the child takes the branch below; it redirects its output, sets its limits, and
        // replaces itself with the example program.
        const pid_t child = fork();
        if (child == 0) {
            // O_TRUNC keeps text from an earlier run in the same folder from leaking into this
            // run's capture.
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Any failed redirection ends the child with 127, a status no test expects, so the
            // problem shows up as a status mismatch.
            if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
                _exit(127);
            }
            // memory_gib << 30 turns GiB into bytes: the default 4 gives 4294967296 bytes, used as
            // both the soft and the hard limit. The limit is set in the child only, so the test
            // process keeps its own.
            const rlimit memory{memory_gib << 30, memory_gib << 30};
            if (LIMITS_ADDRESS_SPACE) {
                setrlimit(RLIMIT_AS, &memory);
            }
            // The alarm survives execv; once it fires, the default SIGALRM action ends the
            // program, WIFEXITED is false and the status becomes -1.
            alarm(120);
            // argv[0] is the program path itself. The const_cast only matches execv's signature,
            // and the c_str pointers stay valid because args outlives the call.
            std::vector<char*> argv{const_cast<char*>(REMESH_EXAMPLE)};
            for (const auto& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            // execv needs a null pointer to end the argument list.
            argv.push_back(nullptr);
            execv(REMESH_EXAMPLE, argv.data());
            // Reached only when execv fails.
            _exit(127);
        }
        int wait_status = 0;
        EXPECT_EQ(waitpid(child, &wait_status, 0), child);
        // A child ended by a signal, such as the alarm, reports -1 instead of an exit status.
        Outcome result{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, read_file(out),
                       read_file(err)};
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    // Files the example left in the folder.
    std::vector<std::string> files() const {
        // Sorting makes the result independent of directory iteration order, so it can be compared
        // with a literal vector.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{folder_}) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

// Each argument is followed by a space, so {"--vtk", "x"} becomes "--vtk x ". It only labels
// failing expectations.
std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) {
        line += arg + ' ';
    }
    return line;
}

TEST_F(ExampleProgram, HelpExplainsEveryOptionOnStandardOutput) {
    // "--section" comes before the help flag, so help must still win after another option has
    // already been parsed.
    for (const char* help : {"--help", "-h"}) {
        const Outcome r = run({"--section", help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.err, "") << help;
        // "_output" checks that the help text names the suffix of the second file the example
        // writes.
        for (const char* option : {"usage: remesh_example", "--section", "--resolution N",
                                   "--vtk FILE", "-h, --help", "_output"}) {
            EXPECT_NE(r.out.find(option), std::string::npos) << help << ": " << option;
        }
    }
}

TEST_F(ExampleProgram, BadCommandLinesAreNamedBeforeAnyWork) {
    const std::string folder = folder_.string();
    // The folder "sub" and the regular file "plain.vtk" set up the "it is a folder" and "is not a
    // folder" cases below.
    fs::create_directory(folder_ / "sub");
    std::ofstream{folder_ / "plain.vtk"} << "x";
    // The upper bound of the range depends on memory, so cases match only this prefix.
    const std::string range = "--resolution takes a whole number from 1 to ";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is matched as a substring of standard error. For 99999999999999999999999, a
    // value too large even to parse, the range message is still expected.
    const Case cases[] = {
        {{"--vtk", "--section"}, "--vtk needs a value: a file name; got the option '--section'"},
        {{"--vtk", "-h"}, "--vtk needs a value: a file name; got the option '-h'"},
        {{"--vtk"}, "--vtk needs a value: a file name"},
        {{"--vtk", ""}, "--vtk needs a value: a file name; got an empty one"},
        {{"--resolution", "--section"},
         "--resolution needs a value: a whole number of cells per "
         "side; got the option '--section'"},
        {{"--section", "--resolution"}, "--resolution needs a value"},
        {{"--resolution", "0"}, range},
        {{"--resolution", "-1"}, "got '-1'"},
        {{"--resolution", "abc"}, "got 'abc'"},
        {{"--resolution", "2x"}, "got '2x'"},
        {{"--resolution", " 2"}, "got ' 2'"},
        {{"--resolution", "+2"}, "got '+2'"},
        {{"--resolution", "65536"}, "(the largest model that fits in memory); got '65536'"},
        {{"--section", "--resolution", "99999999999999999999999"}, range},
        {{"--frob"}, "unknown option '--frob'"},
        {{"-x"}, "unknown option '-x'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--vtk", folder + "/missing/m.vtk"},
         "--vtk: cannot write '" + folder + "/missing/m.vtk': '" + folder +
             "/missing' does not exist"},
        {{"--vtk", folder + "/plain.vtk/model"},
         "--vtk: cannot write '" + folder + "/plain.vtk/model': '" + folder +
             "/plain.vtk' is not a folder"},
        {{"--vtk", folder + "/sub"}, "--vtk: cannot write '" + folder + "/sub': it is a folder"},
        {{"--vtk", folder + "/"}, "--vtk: '" + folder + "/' names a folder, not a file"},
        // The derived second name is checked as well.
        {{"--vtk", folder + "/sub_output"}, "cannot write '" + folder + "/sub_output_output'"},
    };
    // Created so that "--vtk <folder>/sub_output" derives "sub_output_output", which is then a
    // folder and must be refused before any work.
    fs::create_directory(folder_ / "sub_output_output");
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        const std::string line = joined(c.args);
        EXPECT_EQ(r.status, 2) << line;
        // rfind with position 0 tests whether standard error starts with the program-name prefix.
        EXPECT_EQ(r.err.rfind("remesh_example: ", 0), 0u) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << line;
        // Nothing ran: no report, no file.
        EXPECT_EQ(r.out, "") << line;
    }
    // After every case the folder holds only the three entries made here, so no rejected command
    // line created a file.
    EXPECT_EQ(files(), (std::vector<std::string>{"plain.vtk", "sub", "sub_output_output"}));
}

TEST_F(ExampleProgram, TheRangeOfResolutionsFollowsTheMemory) {
    if (!LIMITS_ADDRESS_SPACE) {
        GTEST_SKIP() << "needs a limit on the address space";
    }
    // Asking for resolution 100000 makes the example refuse and report its range. The number after
    // "from 1 to " is parsed with stoul, which stops at the first non-digit. A missing range gives
    // 0, which then fails the comparisons below.
    const auto largest = [this](std::vector<std::string> args, rlim_t memory_gib) {
        args.insert(args.end(), {"--resolution", "100000"});
        const Outcome r = run(args, memory_gib);
        EXPECT_EQ(r.status, 2) << r.err;
        const std::string from = "from 1 to ";
        const auto at = r.err.find(from);
        return at == std::string::npos ? 0ul : std::stoul(r.err.substr(at + from.size()));
    };
    // The address-space limit of the child is the smaller bound on any machine that has 2 GiB.
    const auto cube_1 = largest({}, 1);
    const auto cube_2 = largest({}, 2);
    const auto squares_2 = largest({"--section"}, 2);
    // Even 1 GiB must allow more than 100 cells per side.
    EXPECT_GT(cube_1, 100u);
    EXPECT_GT(cube_2, cube_1);
    // Four squares of triangles against six faces.
    EXPECT_GT(squares_2, cube_2);
    // The largest model runs within the limit, its files included.
    const Outcome r =
        run({"--resolution", std::to_string(cube_1), "--vtk", (folder_ / "m.vtk").string()}, 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("building the sample model"), std::string::npos) << r.err;
}

TEST_F(ExampleProgram, FailedWritesAreErrorsNamingTheFile) {
    const std::string folder = folder_.string();
    struct Case {
        std::string file;
        std::string full;  // the one of the two files that is a link to a full device
    };
    const Case cases[] = {
        {folder + "/first.vtk", folder + "/first.vtk"},
        {folder + "/second.vtk", folder + "/second_output.vtk"},
    };
    for (const Case& c : cases) {
        // Writing to a link to /dev/full fails with ENOSPC. The first case fills the named file
        // and the second fills the derived one, so the error must name whichever of the two
        // failed.
        fs::create_symlink("/dev/full", c.full);
        const Outcome r = run({"--vtk", c.file});
        // Status 1, not 2: the command line is valid and only the write fails.
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(
            r.err.find("remesh_example: cannot write '" + c.full + "': " + std::strerror(ENOSPC)),
            std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    }
}

// The derived name puts "_output" before the last extension and keeps its case ("m.VTK" gives
// "m_output.VTK"). With no extension it appends ("model" gives "model_output"), and only the last
// dot counts ("a.b.vtk" gives "a.b_output.vtk").
TEST_F(ExampleProgram, WritesBothModelsBesideEachOther) {
    struct Case {
        std::vector<std::string> args;
        std::string file, output;
    };
    const std::string folder = folder_.string();
    const Case cases[] = {
        {{"--vtk", folder + "/m.VTK"}, "m.VTK", "m_output.VTK"},
        {{"--section", "--resolution", "3", "--vtk", folder + "/model"}, "model", "model_output"},
        {{"--vtk", folder + "/a.b.vtk", "--resolution", "1"}, "a.b.vtk", "a.b_output.vtk"},
    };
    for (const Case& c : cases) {
        const std::string line = joined(c.args);
        const Outcome r = run(c.args);
        // ASSERT stops the test here, since reading files after a failed run would only add noise.
        ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
        EXPECT_NE(r.out.find("wrote " + folder + "/" + c.file + " (background) and " + folder +
                             "/" + c.output + " (output)"),
                  std::string::npos)
            << r.out;
        for (const std::string& name : {c.file, c.output}) {
            const std::string text = read_file(folder_ / name);
            EXPECT_EQ(text.rfind("# vtk DataFile Version 3.0\n", 0), 0u) << name;
            EXPECT_NE(text.find("CELL_TYPES"), std::string::npos) << name;
        }
        // Emptying the folder lets the next case start with no files from this one.
        for (const auto& entry : fs::directory_iterator{folder_}) {
            fs::remove(entry.path());
        }
    }
}

TEST_F(ExampleProgram, CoordinatesKeepTheirFullPrecision) {
    const Outcome r = run({"--vtk", (folder_ / "m.vtk").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The output's line vertices lie on the cube's edges at lengths set by a graded size field:
    // their coordinates along the edges are no short decimals.
    std::istringstream in{read_file(folder_ / "m_output.vtk")};
    std::string word;
    // Skips words up to the POINTS keyword. The header is followed by the point count and a type
    // word, which is read into word and dropped.
    while (in >> word && word != "POINTS") {
    }
    std::size_t count = 0;
    in >> count >> word;
    ASSERT_GT(count, 0u);
    std::size_t beyond_six_digits = 0;
    // Three coordinates per point.
    for (std::size_t i = 0; i < 3 * count; ++i) {
        ASSERT_TRUE(in >> word);
        const double value = std::strtod(word.c_str(), nullptr);
        // The stream's default precision of 6 significant digits is used: 0.123456789 prints as
        // "0.123457", which parses back to a different value and counts as needing more digits.
        std::ostringstream six;
        six << value;
        beyond_six_digits += std::strtod(six.str().c_str(), nullptr) != value ? 1 : 0;
    }
    // More than count/2 of the 3·count coordinates must need more than six digits.
    EXPECT_GT(beyond_six_digits, count / 2) << count << " points";
}

}  // namespace
