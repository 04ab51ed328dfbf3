#include "platform/ShaderCache.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {

// All but prepareShaderCache() and what it calls (rememberDriversPlaces) runs in the
// signal handler: system calls and the string functions only, no allocation, no lock
// but the one spin flag.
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

// The folders the driver may keep its cache in: MESA_SHADER_CACHE_DIR, the older
// MESA_GLSL_CACHE_DIR, XDG_CACHE_HOME, the .cache of the passwd entry's home (the one
// Mesa reads) and of HOME (the same folder in a usual session). Each holds a cache
// folder of each form. Set once before any thread and only read by the handler, which
// looks into them when a fault comes: a first start makes the index after this.
constexpr int kMaxBases = 5;
char g_bases[kMaxBases][PATH_MAX];
int g_baseCount = 0;

// Where the forms of the driver's cache keep their index below a base: in the folder
// itself (many files, or the database), or one for each driver and GPU two folders down
// (the single file).
struct CacheForm
{
    const char *folder;
    int levels;
};
constexpr CacheForm kForms[] = {{"mesa_shader_cache", 0}, {"mesa_shader_cache_db", 0}, {"mesa_shader_cache_sf", 2}};
// The index's name at the end of a path in maps, and as maps shows it once deleted.
constexpr char kIndexName[] = "/index";
constexpr char kDeletedIndexName[] = "/index (deleted)";

// What the handler reads a folder level and a link into (under g_busy): not on the
// stack of a thread that may have little left.
alignas(8) char g_listing[2][4096];
char g_realPath[PATH_MAX];

struct Mapping
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool sharedWritable = false;
    bool privateWritable = false;
    bool anonymous = false; // no file and no name: what replaceWithPrivateCopy leaves
    // The file mapped, as maps names it: the device of its file system (not always the
    // one stat gives), its inode number, and its real path (links resolved).
    bool identified = false;
    std::uintptr_t major = 0;
    std::uintptr_t minor = 0;
    std::uint64_t inode = 0;
    const char *path = ""; // within the line read
    // For a file named index that maps marks as deleted: the length of the path of the
    // folder it was in (the path up to its name); else 0.
    size_t deletedIndexFolder = 0;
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

bool readDecimal(const char *&p, std::uint64_t &value)
{
    value = 0;
    const char *begin = p;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + std::uint64_t(*p - '0');
    return p != begin;
}

bool endsWith(const char *text, const char *end)
{
    const size_t length = std::strlen(text);
    const size_t endLength = std::strlen(end);
    return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

// Whether the `length` bytes at `name` are the name of one of the cache forms' folders.
bool isCacheFolderName(const char *name, size_t length)
{
    for (const CacheForm &form : kForms) {
        if (std::strlen(form.folder) == length && std::memcmp(form.folder, name, length) == 0)
            return true;
    }
    return false;
}

// The `index` in any of Mesa's cache folders (mesa_shader_cache, mesa_shader_cache_sf/…),
// the folder named whole: not one whose name only begins like it (mesa_shader_cache_old).
bool isDriverIndex(const char *path)
{
    const char *name = std::strrchr(path, '/');
    if (!name || (std::strcmp(name, kIndexName) != 0 && std::strcmp(name, kDeletedIndexName) != 0))
        return false;
    for (const char *slash = std::strchr(path, '/'); slash < name;) {
        const char *next = std::strchr(slash + 1, '/'); // at `name` at the latest
        if (isCacheFolderName(slash + 1, size_t(next - slash - 1)))
            return true;
        slash = next;
    }
    return false;
}

// Whether the file `fd` has open (followed through /proc/self/fd) has the real path
// given by the `length` bytes at `path`.
bool hasRealPath(int fd, const char *path, size_t length)
{
    char link[32] = "/proc/self/fd/";
    char digits[16];
    int count = 0;
    for (unsigned value = unsigned(fd); count == 0 || value != 0; value /= 10)
        digits[count++] = char('0' + value % 10);
    size_t at = std::strlen(link);
    while (count > 0)
        link[at++] = digits[--count];
    link[at] = '\0';
    const ssize_t n = ::readlink(link, g_realPath, sizeof g_realPath);
    return n > 0 && size_t(n) == length && std::memcmp(g_realPath, path, length) == 0;
}

// Whether `fd` (-1: nothing) has the mapped file open. The inode number must be the same,
// and then either the device or the real path: Btrfs numbers inodes per subvolume and
// gives stat a device of the subvolume's own, where maps shows the file system's. While
// it is mapped, no other file takes its path and number. A path maps marks as deleted
// is not compared: that file is no longer there, and a file whose name ends the same
// way could not be told from it.
bool isTheMappedFile(int fd, const Mapping &mapping)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_ino) != mapping.inode)
        return false;
    if (major(st.st_dev) == mapping.major && minor(st.st_dev) == mapping.minor)
        return true;
    return !endsWith(mapping.path, " (deleted)") && hasRealPath(fd, mapping.path, std::strlen(mapping.path));
}

// Whether the mapped file is the index of the cache folder `folder`: the index in it
// now, or a deleted one that was in it (a cleaner emptied the folder while the driver
// kept its mapping). A deleted file can no longer be opened to compare, but maps names
// the folder it was in by that folder's real path now: it must be this folder's, as
// this folder is reached now through the links at the driver's place.
bool isTheIndexIn(int folder, const Mapping &mapping)
{
    if (mapping.deletedIndexFolder > 0 && hasRealPath(folder, mapping.path, mapping.deletedIndexFolder))
        return true;
    const int index = ::openat(folder, kIndexName + 1, O_PATH | O_CLOEXEC);
    const bool found = isTheMappedFile(index, mapping);
    if (index >= 0)
        ::close(index);
    return found;
}

// Whether `folder`, or a folder `levels` down from it, is the cache folder whose index
// the mapped file is. Every link on the way is followed, as the driver follows it.
bool holdsTheIndex(int folder, int levels, const Mapping &mapping)
{
    if (levels == 0)
        return isTheIndexIn(folder, mapping);
    char *listing = g_listing[levels - 1];
    bool found = false;
    ssize_t n;
    while (!found && (n = ::getdents64(folder, listing, sizeof g_listing[0])) > 0) {
        for (ssize_t at = 0; at < n && !found;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(listing + at);
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            // Non-blocking: a FIFO put there is not waited on.
            const int below = ::openat(folder, entry->d_name,
                                       (levels == 1 ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
            if (below < 0)
                continue;
            found = holdsTheIndex(below, levels - 1, mapping);
            ::close(below);
        }
    }
    return found;
}

// Whether the mapped file is the index at one of the driver's places, whatever names
// the links there give it (maps names the real path: a cache folder moved to another
// disk behind a link has no mesa_shader_cache in it).
bool isAtADriversPlace(const Mapping &mapping)
{
    bool found = false;
    for (int b = 0; b < g_baseCount && !found; ++b) {
        const int base = ::open(g_bases[b], O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (base < 0)
            continue;
        for (const CacheForm &form : kForms) {
            const int folder = ::openat(base, form.folder,
                                        (form.levels == 0 ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
            if (folder < 0)
                continue;
            found = holdsTheIndex(folder, form.levels, mapping);
            ::close(folder);
            if (found)
                break;
        }
        ::close(base);
    }
    return found;
}

// One line of /proc/self/maps: "start-end perms offset device inode   path".
bool parseMapping(const char *line, Mapping &mapping)
{
    const char *p = line;
    if (!readHex(p, mapping.start) || *p++ != '-' || !readHex(p, mapping.end) || *p++ != ' ' || ::strnlen(p, 4) < 4)
        return false;
    mapping.sharedWritable = p[1] == 'w' && p[3] == 's';
    mapping.privateWritable = p[1] == 'w' && p[3] == 'p';
    const char *fields[4]; // perms, offset, device, inode
    for (const char *&field : fields) {
        field = p;
        while (*p != '\0' && *p != ' ')
            ++p;
        while (*p == ' ')
            ++p;
    }
    const char *device = fields[2];
    const char *inode = fields[3];
    mapping.identified = readHex(device, mapping.major) && *device++ == ':' && readHex(device, mapping.minor)
                      && *device == ' ' && readDecimal(inode, mapping.inode) && (*inode == ' ' || *inode == '\0');
    mapping.anonymous = *p == '\0';
    mapping.path = p;
    if (endsWith(p, kDeletedIndexName))
        mapping.deletedIndexFolder = std::strlen(p) - (sizeof kDeletedIndexName - 1);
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
            if (there) {
                found = mapping;
                // Known by its name, or else by the file it is: only for a mapping that may be taken.
                found.driverIndex = mapping.sharedWritable
                                 && (isDriverIndex(mapping.path)
                                     || (mapping.identified && !mapping.anonymous && isAtADriversPlace(mapping)));
                found.path = "";
            }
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

// Adds `folder` followed by `below` to the driver's places, once; an unset or empty
// variable gives no place (the driver then keeps no cache by it).
void rememberBase(const char *folder, const char *below)
{
    if (!folder || *folder == '\0' || g_baseCount == kMaxBases)
        return;
    const size_t length = std::strlen(folder);
    const size_t belowLength = std::strlen(below);
    if (length + belowLength >= PATH_MAX)
        return;
    char *base = g_bases[g_baseCount];
    std::memcpy(base, folder, length);
    std::memcpy(base + length, below, belowLength + 1);
    for (int b = 0; b < g_baseCount; ++b) {
        if (std::strcmp(g_bases[b], base) == 0)
            return;
    }
    ++g_baseCount;
}

void rememberDriversPlaces()
{
    rememberBase(std::getenv("MESA_SHADER_CACHE_DIR"), "");
    rememberBase(std::getenv("MESA_GLSL_CACHE_DIR"), "");
    rememberBase(std::getenv("XDG_CACHE_HOME"), "");
    rememberBase(std::getenv("HOME"), "/.cache");
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 1024);
    struct passwd entry;
    struct passwd *found = nullptr;
    int error;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found)
        rememberBase(found->pw_dir, "/.cache");
}

} // namespace

void prepareShaderCache()
{
    static bool installed = false;
    if (installed)
        return;
    rememberDriversPlaces();
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, &g_previous) == 0;
}

} // namespace platform
