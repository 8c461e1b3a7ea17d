// The least CPU a client can spend moving a file's bytes over loopback TCP,
// without any protocol: what the kernel alone costs per MB on this machine.
//   floor send FILE       read() 1 MiB blocks of FILE and send() them
//   floor sendfile FILE   sendfile() FILE into the socket
//   floor recv FILE OUT   receive FILE's bytes into 1 MiB and write() them to OUT
//   floor splice FILE OUT splice() them from the socket through a pipe to OUT
// The peer is a child process (it reads or writes FILE's bytes through a
// buffer); only this process's own user and system time are printed:
//   mode bytes cpu_ms ms_per_MB
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 1 << 20;

double cpu_ms()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

[[noreturn]] void fail(const char *what)
{
    perror(what);
    exit(1);
}

// read() a file in 1 MiB blocks and send() each whole.
void send_blocks(int s, int fd)
{
    std::vector<char> buffer(kBlock);
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0)
        for (ssize_t off = 0; off < n;) {
            ssize_t sent = send(s, buffer.data() + off, size_t(n - off), 0);
            if (sent <= 0)
                fail("send");
            off += sent;
        }
}

// A connected loopback pair: returns our end, runs the peer in a child.
int connect_to_peer(bool peer_sends, const char *file, pid_t *child)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0)
        fail("listen");
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    *child = fork();
    if (*child == 0) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            fail("connect");
        if (peer_sends) {
            send_blocks(s, open(file, O_RDONLY));
        } else {
            std::vector<char> buffer(kBlock);
            while (recv(s, buffer.data(), buffer.size(), 0) > 0) {
            }
        }
        _exit(0);
    }
    int s = accept(listener, nullptr, nullptr);
    close(listener);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: floor send|sendfile FILE | floor recv|splice FILE OUT\n");
        return 2;
    }
    std::string mode = argv[1];
    const char *file = argv[2];
    struct stat st{};
    if (stat(file, &st) != 0)
        fail(file);
    size_t total = size_t(st.st_size);
    bool receiving = mode == "recv" || mode == "splice";
    if (receiving && argc < 4)
        return 2;
    pid_t child;
    int s = connect_to_peer(receiving, file, &child);
    double start = cpu_ms();
    if (mode == "send" || mode == "sendfile") {
        int fd = open(file, O_RDONLY);
        if (mode == "send") {
            send_blocks(s, fd);
        } else {
            off_t offset = 0;
            while (size_t(offset) < total)
                if (sendfile(s, fd, &offset, total - size_t(offset)) <= 0)
                    fail("sendfile");
        }
        shutdown(s, SHUT_WR);
        char c;
        while (recv(s, &c, 1, 0) > 0) {
        }
    } else if (receiving) {
        int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (mode == "recv") {
            std::vector<char> buffer(kBlock);
            ssize_t n;
            while ((n = recv(s, buffer.data(), buffer.size(), MSG_WAITALL)) > 0)
                if (write(out, buffer.data(), size_t(n)) != n)
                    fail("write");
        } else {
            int pipe_fds[2];
            if (pipe(pipe_fds) != 0)
                fail("pipe");
            fcntl(pipe_fds[1], F_SETPIPE_SZ, int(kBlock));
            ssize_t n;
            while ((n = splice(s, nullptr, pipe_fds[1], nullptr, kBlock, SPLICE_F_MOVE)) > 0)
                for (ssize_t left = n; left > 0;) {
                    ssize_t moved = splice(pipe_fds[0], nullptr, out, nullptr, size_t(left), SPLICE_F_MOVE);
                    if (moved <= 0)
                        fail("splice");
                    left -= moved;
                }
        }
        close(out);
    } else {
        return 2;
    }
    double used = cpu_ms() - start;
    close(s);
    waitpid(child, nullptr, 0);
    printf("%s %zu %.2f %.3f\n", mode.c_str(), total, used, used / (double(total) / 1e6));
    return 0;
}
