#pragma once
// A server a test runs as its own child process (an X server, a message bus): it prints one
// line, its display or address, on a pipe once it takes connections, and is stopped when its
// holder ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vgtest {

// The full path of an installed program; empty when there is none.
inline std::string findProgram(const char* name)
{
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        std::string p = std::string(dir) + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return std::string();
}

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Runs the program with the arguments, "{fd}" in them replaced by the number of the pipe
    // the server prints its line on, and waits for that line. Start servers before the
    // application's threads: only the thread that started it keeps it alive.
    bool start(const std::string& program, std::vector<std::string> args)
    {
        if (pid_ > 0)
            return false;
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        for (std::string& a : args)
            for (size_t at = a.find("{fd}"); at != std::string::npos; at = a.find("{fd}"))
                a.replace(at, 4, fd);
        std::vector<char*> argv;
        std::string exe = program;
        argv.push_back(exe.data());
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // The server must not outlive the test, nor hold the test runner's output open.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return false;
        }
        // The line and its newline; the pipe stays open until the whole line is read (a server
        // may give up when its write fails).
        char ch = 0;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n')
            line_.push_back(ch);
        close(fds[0]);
        return !line_.empty();
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // What the server printed, without the newline.
    const std::string& line() const { return line_; }

private:
    pid_t pid_ = -1;
    std::string line_;
};

} // namespace vgtest
