#pragma once
// A port on a loopback address that refuses connections: bound, never listening, so nothing
// else can answer on it while the object lives.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

class RefusedPort {
public:
    // The port the system picks, or the one wanted (0 is left when it cannot be had).
    explicit RefusedPort(const char* address = "127.0.0.1", uint16_t wanted = 0) : host(address)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(wanted);
        inet_pton(AF_INET, address, &a.sin_addr);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t length = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
            port = ntohs(a.sin_port);
        }
    }
    ~RefusedPort()
    {
        if (fd >= 0)
            close(fd);
    }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    // "address:port".
    std::string Server() const { return host + ":" + std::to_string(port); }

    int fd = -1;
    uint16_t port = 0;

private:
    std::string host;
};
