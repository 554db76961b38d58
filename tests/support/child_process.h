#pragma once
// Child processes for tests: a program run to its end with its output in files, or started and
// left running (a server) until the test ends it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wren::test {

// Starts argv[0] (a path) in cwd with the environment plus `env` ("NAME=value" entries replace
// those of the same name), stdin from stdinPath, stdout and stderr on the descriptors given, and
// the signals that end a program at their defaults. Returns the pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                   const std::vector<std::string>& env, int outFd, int errFd,
                   const std::string& stdinPath = "/dev/null") {
    std::vector<std::string> envText = env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const size_t nameLen = eq ? static_cast<size_t>(eq - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const auto& mine : env) replaced |= mine.compare(0, nameLen, *e, nameLen) == 0;
        if (!replaced) envText.emplace_back(*e);
    }
    std::vector<char*> args, envp;
    std::vector<std::string> argText = argv;
    for (auto& a : argText) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDWR | O_NOCTTY,
                                     0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// A child process with only the descriptors asked for: each (fd, path, flags) is opened in it.
// Killed and reaped when the object goes. A program holding a device, say.
class Child {
public:
    struct Open {
        int fd;
        std::string path;
        int flags;
    };

    Child(std::vector<std::string> args, const std::vector<Open>& opens) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Nothing of this process (a pty master above all) may reach the child unasked.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        for (const Open& o : opens) {
            posix_spawn_file_actions_addopen(&actions, o.fd, o.path.c_str(), o.flags, 0);
        }
        if (::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // Once it returns, the child's descriptors are closed.
    void Stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ChildRun {
    int exitCode = -1;  // the negated signal number when a signal ended it
    bool hung = false;  // killed after the limit
    std::string out;
    std::string err;

    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool OutHas(const std::string& line) const {
        for (const auto& l : OutLines()) {
            if (l == line) return true;
        }
        return false;
    }
};

inline std::ostream& operator<<(std::ostream& os, const ChildRun& r) {
    return os << "exit " << r.exitCode << (r.hung ? " (hung, killed)" : "") << "\n--- stdout\n"
              << r.out << "--- stderr\n"
              << r.err << "---";
}

// Runs a program to its end, its stdout and stderr kept in files of outDir; kills it once the
// limit has passed. watch, when given, sees the output so far every 10 ms and may signal the pid.
inline ChildRun RunToEnd(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         const std::vector<std::string>& env, const std::filesystem::path& outDir,
                         std::chrono::seconds limit,
                         const std::function<void(pid_t, const ChildRun&)>& watch = {}) {
    ChildRun run;
    const auto outPath = outDir / "child.out";
    const auto errPath = outDir / "child.err";
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = (out >= 0 && err >= 0) ? Spawn(argv, cwd, env, out, err) : -1;
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    if (pid < 0) {
        run.err = "could not start " + argv.at(0);
        return run;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            run.hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        if (watch) {
            run.out = ReadText(outPath);
            run.err = ReadText(errPath);
            watch(pid, run);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}

// args with --no-verify first, unless they say --verify or --no-verify themselves: a test that
// is not about the proof of life after a write does not wait for it.
inline std::vector<std::string> WithoutAliveCheck(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--verify" || a == "--no-verify") return args;
    }
    std::vector<std::string> out = {"--no-verify"};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

}  // namespace wren::test
