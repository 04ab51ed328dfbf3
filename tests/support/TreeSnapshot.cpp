/*
 * Walks a directory tree with POSIX calls and builds the path-to-content map declared in the
 * header. snapshotRaw lists a folder's raw names, keys each one through nameKey and asks
 * platform::fs::kindOf what it is. It recurses into folders, prefixing the inner keys with the
 * folder's key and a slash, and reads files through fileContent, which reads only stretches of
 * data. snapshot encodes a QString root into the file system's bytes.
 */
#include "TreeSnapshot.h"

#include "platform/FileSystem.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Valid UTF-8 is decoded as is. Otherwise ASCII bytes stay and every other byte becomes \xNN in
// lowercase hex, so the bytes 'a', 0xE9 give "a\xe9".
QString nameKey(const QByteArray &raw)
{
    if (QByteArrayView(raw).isValidUtf8())
        return QString::fromUtf8(raw);
    QString out;
    for (const char c : raw) {
        if (uchar(c) < 0x80)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Only data is read, so a large sparse file is cheap.
QByteArray fileContent(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    struct stat st;
    ::fstat(fd, &st);
    auto readRange = [fd](off_t from, off_t to) {
        QByteArray bytes(qsizetype(to - from), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), from + done);
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
        return bytes;
    };
    QByteArray out;
    // A first hole at or past st_size is the implicit one at end of file. That result, or an error
    // where holes cannot be asked for, means a plain whole read.
    const off_t firstHole = ::lseek(fd, 0, SEEK_HOLE);
    if (firstHole < 0 || firstHole >= st.st_size) {
        out = readRange(0, st.st_size);
    } else {
        out = "<sparse " + QByteArray::number(qint64(st.st_size)) + ">";
        // Each SEEK_DATA finds the next data after a hole, and SEEK_HOLE finds where that data
        // ends, capped at the size. For example, data at 0 and 8192 in a 16384-byte file gives
        // "<sparse 16384>@0:…@8192:…".
        for (off_t data = ::lseek(fd, 0, SEEK_DATA); data >= 0 && data < st.st_size;) {
            off_t hole = ::lseek(fd, data, SEEK_HOLE);
            if (hole < 0 || hole > st.st_size)
                hole = st.st_size;
            out += "@" + QByteArray::number(qint64(data)) + ":" + readRange(data, hole);
            data = ::lseek(fd, hole, SEEK_DATA);
        }
    }
    ::close(fd);
    return out;
}

} // namespace

// Names are collected and the stream is closed before any recursion, so only one directory stream
// is open at a time. A root that cannot be opened yields an empty map.
QMap<QString, QByteArray> snapshotRaw(const QByteArray &root)
{
    QMap<QString, QByteArray> out;
    DIR *d = ::opendir(root.constData());
    if (!d)
        return out;
    QList<QByteArray> names;
    while (dirent *e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            names << n;
    }
    ::closedir(d);
    for (const QByteArray &n : std::as_const(names)) {
        const QByteArray p = root + '/' + n;
        const QString key = nameKey(n);
        switch (platform::fs::kindOf(p)) {
        case platform::fs::Kind::Directory: {
            // The folder gets its own entry even when it is empty, so an emptied folder still
            // shows.
            out.insert(key + QLatin1Char('/'), {});
            const auto inner = snapshotRaw(p);
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                out.insert(key + QLatin1Char('/') + it.key(), it.value());
            break;
        }
        case platform::fs::Kind::Symlink:
            out.insert(key, "-> " + platform::fs::readLink(p).value_or(QByteArray()));
            break;
        case platform::fs::Kind::Other:
            out.insert(key, "<special>");
            break;
        default:
            out.insert(key, fileContent(p));
        }
    }
    return out;
}

QMap<QString, QByteArray> snapshot(const QString &root) { return snapshotRaw(QFile::encodeName(root)); }
