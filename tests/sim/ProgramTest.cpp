/*
 * Runs the simulator binary as its own process. Each argument set it cannot use must end with
 * status 2, and --help must give status 0 with usage text. A real run must print one JSON grant
 * line that matches the certificate file it wrote, and exit with zero when sent SIGTERM.
 */
#include "support/Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;

TEST(SimulatorProgram, RefusesWhatItCannotUseWithStatusTwo) {
    // Each row alone must be refused, from an out-of-range or non-numeric port to an unknown flag,
    // an empty token and a flag missing its value.
    const std::vector<std::vector<std::string>> refused = {
        {"--port", "70000"}, {"--port", "x"},    {"--host", "10.0.0.1"},
        {"--mode", "loud"},  {"--grammar", "g"}, {"--scenario", "/nonexistent.json"},
        {"--unknown", "1"},  {"--token", ""},    {"--port"},
    };
    for (const auto& arguments : refused) {
        std::vector<std::string> command{VOICEDOCK_SIM_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Error output is discarded to keep the log quiet; the failing row is named by its first
        // argument.
        EXPECT_EQ(runProgram(command, ErrorOutput::discarded).status, 2) << arguments[0];
    }
    const ProgramResult help = runProgram({VOICEDOCK_SIM_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--mode MODE"), std::string::npos);
}

// What a launcher reads: one JSON line with the grant members and where the authority's
// certificate went; the program serves until it is told to stop, then exits with zero.
TEST(SimulatorProgram, PrintsTheGrantAndStopsOnATerminationSignal) {
    // The pid in the file name keeps parallel test runs from sharing a file.
    const auto caFile = std::filesystem::temp_directory_path() /
                        ("voicedock-sim-ca-" + std::to_string(::getpid()) + ".pem");
    Subprocess program({VOICEDOCK_SIM_BINARY, "--ca-file", caFile.string(), "--session", "vs_p",
                        "--token", "program-token"},
                       Subprocess::environmentWith("LC_ALL", "C"));
    // The grant is one line, so the first newline marks it complete.
    ASSERT_TRUE(program.waitForOutput("\n", 10s)) << program.errors();
    const nlohmann::json grant = nlohmann::json::parse(program.output());
    EXPECT_EQ(grant["voice_session_id"], "vs_p");
    EXPECT_EQ(grant["app_access_token"], "program-token");
    // rfind from position 0 works as a starts-with check.
    EXPECT_EQ(grant["base_url"].get<std::string>().rfind("https://127.0.0.1:", 0), 0u);
    EXPECT_EQ(grant["ca_file"], caFile.string());
    std::ifstream written(caFile);
    std::string pem;
    // Reading up to a NUL takes the whole file, since PEM text has none.
    std::getline(written, pem, '\0');
    EXPECT_EQ(grant["ca_pem"], pem);
    program.signal(SIGTERM);
    // A zero exit status shows the program stopped on its own terms after the signal.
    EXPECT_EQ(program.wait(10s), 0);
    std::filesystem::remove(caFile);
}

}  // namespace
}  // namespace voicedock::testing
