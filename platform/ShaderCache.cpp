#include "platform/ShaderCache.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

// All but prepareShaderCache() runs in the signal handler: system calls and the
// string functions only, no allocation, no lock but the one spin flag.
namespace {

struct sigaction g_previous;

// Held while a fault is judged and a mapping replaced, so that two threads faulting in
// one mapping do not both copy it.
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;
// How many mappings have been made private so far (under g_busy).
unsigned long g_replacements = 0;

// The last fault this thread let run again, and how many mappings had been made private
// by then: the same fault again with nothing replaced since is one that repeats.
struct Retried
{
    std::uintptr_t address = 0;
    unsigned long replacements = 0;
    bool any = false;
};
// Initial-exec and constant-initialised: reached without a call that could allocate.
__attribute__((tls_model("initial-exec"))) constinit thread_local Retried t_retried;

struct Mapping
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool sharedWritable = false;
    bool privateWritable = false;
    bool anonymous = false; // no file and no name: what replaceWithPrivateCopy leaves
    bool driverIndex = false;
};

bool readHex(const char *&p, std::uintptr_t &value)
{
    value = 0;
    const char *begin = p;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else
            break;
        value = value * 16 + std::uintptr_t(digit);
    }
    return p != begin;
}

// The `index` in any of Mesa's cache folders (mesa_shader_cache, mesa_shader_cache_sf/…).
bool isDriverIndex(const char *path)
{
    const char *name = std::strrchr(path, '/');
    return std::strstr(path, "/mesa_shader_cache") != nullptr && name
        && (std::strcmp(name, "/index") == 0 || std::strcmp(name, "/index (deleted)") == 0);
}

// One line of /proc/self/maps: "start-end perms offset device inode   path".
bool parseMapping(const char *line, Mapping &mapping)
{
    const char *p = line;
    if (!readHex(p, mapping.start) || *p++ != '-' || !readHex(p, mapping.end) || *p++ != ' ' || ::strnlen(p, 4) < 4)
        return false;
    mapping.sharedWritable = p[1] == 'w' && p[3] == 's';
    mapping.privateWritable = p[1] == 'w' && p[3] == 'p';
    for (int field = 0; field < 4; ++field) { // perms, offset, device, inode
        while (*p != '\0' && *p != ' ')
            ++p;
        while (*p == ' ')
            ++p;
    }
    mapping.anonymous = *p == '\0';
    mapping.driverIndex = isDriverIndex(p);
    return true;
}

// The mapping that holds `address`, as /proc/self/maps tells it.
bool mappingAt(std::uintptr_t address, Mapping &found)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192 + PATH_MAX];
    size_t used = 0;
    bool there = false;
    while (!there) {
        const ssize_t n = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += size_t(n);
        size_t lineStart = 0;
        for (size_t i = 0; i < used && !there; ++i) {
            if (buffer[i] != '\n')
                continue;
            buffer[i] = '\0';
            Mapping mapping;
            there = parseMapping(buffer + lineStart, mapping) && mapping.start <= address && address < mapping.end;
            if (there)
                found = mapping;
            lineStart = i + 1;
        }
        if (lineStart == 0 && used == sizeof buffer - 1) {
            used = 0; // a line longer than the buffer holds no path of ours: dropped
        } else {
            used -= lineStart; // the start of the next line, read on
            std::memmove(buffer, buffer + lineStart, used);
        }
    }
    ::close(fd);
    return there;
}

// Puts an anonymous private copy of [start, end) in its place, atomically.
bool replaceWithPrivateCopy(std::uintptr_t start, std::uintptr_t end)
{
    const size_t length = end - start;
    void *copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED)
        return false;
    std::memcpy(copy, reinterpret_cast<const void *>(start), length); // reading a hole needs no block
    if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void *>(start)) == MAP_FAILED) {
        ::munmap(copy, length);
        return false;
    }
    return true;
}

// Whether a write that faulted at `address` may run again, judged by what is mapped
// there now (a range made private once may since have been unmapped and reused): the
// driver's index is made private; a private copy already there (another thread made it
// while this one faulted in the index before) is written as it is, unless this same
// fault came back with nothing replaced since. Anything else is not ours.
bool mayRunAgain(std::uintptr_t address)
{
    while (g_busy.test_and_set(std::memory_order_acquire)) {
    }
    Mapping mapping;
    bool again = false;
    if (mappingAt(address, mapping)) {
        if (mapping.sharedWritable && mapping.driverIndex) {
            again = replaceWithPrivateCopy(mapping.start, mapping.end);
            g_replacements += again ? 1 : 0;
        } else if (mapping.privateWritable && mapping.anonymous) {
            again = !(t_retried.any && t_retried.address == address && t_retried.replacements == g_replacements);
        }
    }
    if (again)
        t_retried = {address, g_replacements, true};
    g_busy.clear(std::memory_order_release);
    return again;
}

// What the signal does without the guard: the previous handler, or the default action.
void passOn(int signal, siginfo_t *info, void *context)
{
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    // Ignoring takes a sent signal away; a fault it cannot (the kernel ends the process).
    const bool sent = !info || info->si_code <= 0;
    if (g_previous.sa_handler == SIG_IGN && sent)
        return;
    // The default action, now: the signal is blocked while this handler runs, so it ends
    // the process (with a core where that is the default) as the handler returns.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    ::raise(SIGBUS);
}

void onBusError(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    // A signal sent by kill, sigqueue or tgkill (si_code <= 0) is no fault, whatever its address.
    const bool handled = info && info->si_code == BUS_ADRERR
                      && mayRunAgain(reinterpret_cast<std::uintptr_t>(info->si_addr));
    if (!handled)
        passOn(signal, info, context);
    errno = savedErrno;
}

} // namespace

void prepareShaderCache()
{
    static bool installed = false;
    if (installed)
        return;
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, &g_previous) == 0;
}

} // namespace platform
