// Runs one command and prints what it cost:
//   wall_s user_s sys_s maxrss_kb allocations
// as one line appended to OUT. The allocations are counted by
// alloc_count.so, preloaded into the command (and only into it); with "-"
// for ALLOC_SO nothing is preloaded and they read 0.
//
//   measure OUT ALLOC_SO [--stdin FILE] [--stdout FILE] -- command args...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: measure OUT ALLOC_SO [--stdin FILE] [--stdout FILE] -- command args...\n");
        return 2;
    }
    const char *out = argv[1], *so = argv[2];
    const char *in_path = nullptr, *out_path = nullptr;
    int i = 3;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (strcmp(argv[i], "--stdin") == 0 && i + 1 < argc)
            in_path = argv[++i];
        else if (strcmp(argv[i], "--stdout") == 0 && i + 1 < argc)
            out_path = argv[++i];
    }
    if (i + 1 >= argc)
        return 2;
    char **command = argv + i + 1;
    std::string counts = std::string(out) + ".allocs";
    unlink(counts.c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (in_path) {
            int fd = open(in_path, O_RDONLY);
            dup2(fd, 0);
        }
        if (out_path) {
            int fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
        }
        if (strcmp(so, "-") != 0) {
            setenv("LD_PRELOAD", so, 1);
            setenv("ALLOC_COUNT_FILE", counts.c_str(), 1);
        }
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long long allocations = 0;
    if (FILE *f = fopen(counts.c_str(), "r")) {
        long long n;
        // A program that runs others may leave one count per process.
        while (fscanf(f, "%lld", &n) == 1)
            allocations += n;
        fclose(f);
    }
    FILE *f = fopen(out, "a");
    if (!f)
        return 2;
    fprintf(f, "%.6f %.6f %.6f %ld %lld %d\n", wall, usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
            usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_maxrss, allocations,
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    fclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
