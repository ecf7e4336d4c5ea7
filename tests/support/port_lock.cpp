// Linked into every *_net test binary: the fixed ports (UDP 32886/32887,
// TCP 80) belong to one test process at a time on this machine, whichever
// checkout or build it comes from. ctest's resource lock only orders the
// tests of one run; this lock, taken before main and released at exit,
// orders them all.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct PortLock {
    int fd;
    PortLock() : fd(open("/tmp/kyr_server_ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~PortLock()
    {
        if (fd >= 0) close(fd);
    }
};

const PortLock port_lock;

} // namespace
