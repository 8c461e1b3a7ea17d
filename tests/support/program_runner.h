// Runs a built program as a user would and collects what it printed, or
// drives it on a pseudo-terminal like a person at a keyboard.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
    long peak_kb = 0; // the program's largest resident set
};

// A program of the build folder: $QV_BUILD_DIR/relative.
std::string built_program(const std::string &relative);

// env entries are "NAME=value" added to (or replacing in) the environment;
// "NAME" alone removes the variable.
ProgramResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input = "", const std::vector<std::string> &env = {},
                          const std::string &cwd = "");

// A program on a pseudo-terminal, driven like a person at a keyboard.
class PtySession {
public:
    PtySession(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {});
    ~PtySession();
    PtySession(const PtySession &) = delete;
    PtySession &operator=(const PtySession &) = delete;

    bool started() const { return pid_ > 0; }
    void send(const std::string &text);
    // Waits until text shows in the output after the last match (at most
    // timeout_ms); true when it did. The output read so far stays in output().
    bool expect(const std::string &text, int timeout_ms = 60000);
    // Everything since the last successful expect.
    std::string pending() const { return output_.substr(mark_); }
    const std::string &output() const { return output_; }
    // Waits for the program to end; its exit status, or -1.
    int wait(int timeout_ms = 60000);

private:
    void read_some(int timeout_ms);
    int fd_ = -1;
    int pid_ = -1;
    std::string output_;
    size_t mark_ = 0;
};

// The environment changes applied the way run_program applies them.
std::vector<std::string> changed_environment(const std::vector<std::string> &env);
