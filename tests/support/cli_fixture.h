#pragma once
// wren-cli in a test: the built program run as a child with a configuration folder, a system
// folder and a working directory of the test's own, stdin from a file, stdout and stderr
// collected on pipes of their own (so neither is a terminal), and a bounded wait. One fixture for
// every test of wren-cli; the images and files the tests hand it are made here too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "serial/unique_fd.h"
#include "support/child_process.h"
#include "support/temp_config.h"
#include "support/terminal_run.h"

namespace wren::test {

using Bytes = std::vector<uint8_t>;

// size bytes that look like nothing in particular, the same for the same size and seed: an
// image or file whose every byte a test can compare.
inline Bytes SomeImage(size_t size, uint32_t seed = 20240607) {
    std::minstd_rand rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// What a test does to a run while it goes on.
struct CliOptions {
    // More "NAME=value" entries; they replace the fixture's own of the same name.
    std::vector<std::string> env;
    // Sees the output so far at least every 10 ms; it may signal the pid.
    std::function<void(pid_t pid, const ChildRun& soFar)> watch;
    // Once it holds for the output so far, the reading end of stdout is dropped, as a consumer
    // that exits.
    std::function<bool(const ChildRun& soFar)> closeStdoutWhen;
    std::string stdinPath = "/dev/null";
    // A run that takes longer is hung: it is killed and the test fails. The slowest run by design
    // waits out the 20 s loader reply limit.
    std::chrono::milliseconds limit{std::chrono::seconds(90)};
    // Unset: the run listens for the receiver after a write, as wren-cli does by default.
    bool skipAliveCheck = true;
    // A command wren-cli runs under (prlimit, say).
    std::vector<std::string> prefix;
};

// Runs argv in cwd with env ("NAME=value" entries replacing those of the environment) to its
// end, killed once the options' limit has passed.
inline ChildRun RunCapturing(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                             const std::vector<std::string>& env, const CliOptions& options) {
    using Clock = std::chrono::steady_clock;
    ChildRun run;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    UniqueFd outRead(out[0]), outWrite(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return run;
    UniqueFd errRead(err[0]), errWrite(err[1]);
    const pid_t pid = Spawn(argv, cwd, env, outWrite.Get(), errWrite.Get(), options.stdinPath);
    outWrite.Reset();
    errWrite.Reset();
    if (pid < 0) {
        run.err = "could not start " + argv.at(0);
        return run;
    }

    const auto deadline = Clock::now() + options.limit;
    UniqueFd* ends[2] = {&outRead, &errRead};
    std::string* sinks[2] = {&run.out, &run.err};
    int status = 0;
    bool exited = false;
    // Until the child ended and both pipes are drained (a pipe still open once it ended is
    // another process's, and no reason to wait).
    while (!exited || outRead.Valid() || errRead.Valid()) {
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (!exited && Clock::now() > deadline) {
            run.hung = true;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            exited = true;
        }
        pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, exited ? 0 : 10);
        if (ready < 0 && errno != EINTR) break;
        bool drained = true;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
                drained = false;
            } else if (n == 0 || errno != EINTR) {
                ends[i]->Reset();
            }
        }
        if (exited && drained) break;
        if (options.closeStdoutWhen && outRead.Valid() && options.closeStdoutWhen(run)) {
            outRead.Reset();
        }
        if (options.watch && !exited) options.watch(pid, run);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

// A test of wren-cli: a configuration folder of its own (the system folder "system" in it, so
// no file of the machine's is read) and a working directory, Work(), where the tasks read
// prom.bin and FTP.ini.
class CliFixture : public ::testing::Test {
protected:
    CliFixture() { std::filesystem::create_directories(Work()); }

    std::filesystem::path ConfigDir() const { return m_config.Dir(); }
    std::filesystem::path Work() const { return m_config.Dir() / "work"; }
    // The environment every run gets.
    std::vector<std::string> CliEnv() const {
        return {"WREN_CONFIG_DIR=" + ConfigDir().string(),
                "WREN_SYSTEM_DIR=" + (ConfigDir() / "system").string()};
    }

    // wren-cli (--no-verify first unless the options or the arguments say otherwise) in cwd,
    // Work() unless given.
    ChildRun Cli(const std::vector<std::string>& args, const CliOptions& options,
                 const std::filesystem::path& cwd = {}) const {
        std::vector<std::string> argv = options.prefix;
        const std::vector<std::string> cli = Argv(args, options.skipAliveCheck);
        argv.insert(argv.end(), cli.begin(), cli.end());
        return RunCapturing(argv, cwd.empty() ? Work() : cwd, Env(options.env), options);
    }
    // ... with the fixture's options, and a watch.
    ChildRun Cli(const std::vector<std::string>& args,
                 const std::function<void(pid_t, const ChildRun&)>& watch = {}) const {
        CliOptions options = m_cliOptions;
        options.watch = watch;
        return Cli(args, options);
    }
    // The fixture's options passing the arguments as given: for commands that write nothing.
    CliOptions AsGiven() const {
        CliOptions options = m_cliOptions;
        options.skipAliveCheck = false;
        return options;
    }

    // wren-cli with stdin, stdout and stderr on a terminal of rows x columns, in Work().
    std::unique_ptr<TerminalRun> OnTerminal(const std::vector<std::string>& args, int rows,
                                            int columns,
                                            const std::vector<std::string>& env = {}) const {
        auto run = std::make_unique<TerminalRun>(Argv(args, true), Work(), Env(env), rows, columns);
        EXPECT_GT(run->Pid(), 0);
        return run;
    }

    TempConfig m_config;
    CliOptions m_cliOptions;  // what Cli(args) and Cli(args, watch) run with

private:
    static std::vector<std::string> Argv(const std::vector<std::string>& args,
                                         bool skipAliveCheck) {
        std::vector<std::string> argv = {WREN_CLI};
        const std::vector<std::string> given = skipAliveCheck ? WithoutAliveCheck(args) : args;
        argv.insert(argv.end(), given.begin(), given.end());
        return argv;
    }
    // The fixture's environment with more entries, which replace its own of the same name.
    std::vector<std::string> Env(const std::vector<std::string>& more) const {
        std::vector<std::string> env = more;
        for (const std::string& mine : CliEnv()) {
            const std::string name = mine.substr(0, mine.find('=') + 1);
            bool named = false;
            for (const std::string& e : more) named |= e.rfind(name, 0) == 0;
            if (!named) env.push_back(mine);
        }
        return env;
    }
};

}  // namespace wren::test
