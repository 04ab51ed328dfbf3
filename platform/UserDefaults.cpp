#include "platform/UserDefaults.h"

#include "platform/PrivateFolder.h"

#include <QDataStream>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::unique_ptr<UserDefaults> &instance()
{
    static std::unique_ptr<UserDefaults> s;
    return s;
}

std::map<int, std::function<void()>> &observers()
{
    static std::map<int, std::function<void()>> s;
    return s;
}

void tellObservers()
{
    // A copy: an observer may add or remove one.
    const auto current = observers();
    for (const auto &[handle, observer] : current)
        observer();
}

// The lock QSettings takes around its read, merge and write of a settings file: a
// QLockFile at the file's path + ".lock". While it is held no other writer that
// takes it (this program run in another session, a script's QSettings) writes the
// file. Unlocked (the lock file removed) when it goes.
class WriterLock
{
public:
    // `diskFull`: the lock left by a writer that is gone could not be cleared away for
    // want of room.
    enum class Result { held, busy, diskFull, unavailable };

    WriterLock(const PrivateFolder &folder, const QString &fileName)
        : m_folder(folder)
        , m_name(fileName + QStringLiteral(".lock"))
        , m_lock(folder.path() + QLatin1Char('/') + m_name)
    {
    }

    // Tries again and again for `wait` at most. After `unavailable` (no lock file could
    // be made) errno says why.
    Result acquire(std::chrono::milliseconds wait)
    {
        // Whatever is at the name and is not the user's regular file is set aside:
        // QLockFile would open a link it takes for a stale lock (one to a FIFO blocks).
        if (!m_folder.prepare(m_name, false))
            return Result::unavailable;
        QElapsedTimer waited;
        waited.start();
        for (unsigned long pause = 2;; pause = std::min(pause * 2, 50UL)) {
            errno = 0;
            if (m_lock.tryLock(0)) {
                // Made under the umask: opening it makes it private as our files are.
                m_fd = m_folder.openExisting(m_name, O_WRONLY);
                return Result::held;
            }
            if (m_lock.error() != QLockFile::LockFailedError)
                return Result::unavailable;
            if (waited.elapsed() >= wait.count())
                // QLockFile clears a stale lock away only once it has written a lock
                // file of its own beside it, which a full disk refuses.
                return isStale() && m_folder.isDiskFull() ? Result::diskFull : Result::busy;
            QThread::msleep(pause);
        }
    }

    // Gives back the disk space that the lock file's few bytes take, keeping the lock:
    // on a nearly full disk that block may be the one the write needs. Others still
    // find the lock held (the file is there, its native lock ours) and wait.
    bool shrink() { return m_fd.valid() && ::ftruncate(m_fd.get(), 0) == 0; }

private:
    // Whether the lock file at the name is one QLockFile takes for stale (the process
    // that made it is gone from this host, or it was last written longer ago than the
    // stale time) and that no process holds the native lock QLockFile keeps on the
    // lock file it holds, as a live writer does however long it takes.
    bool isStale() const
    {
        const fs::UniqueFd fd = m_folder.openExisting(m_name, O_RDONLY);
        struct stat st;
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
            return false; // gone meanwhile: the next try may take it
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return false;
        qint64 pid = 0;
        QString host;
        QString application;
        if (m_lock.getLockInfo(&pid, &host, &application) && pid > 0
            && (host.isEmpty() || host == QSysInfo::machineHostName()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return true;
        const qint64 writtenMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        return std::abs(QDateTime::currentMSecsSinceEpoch() - writtenMs) > m_lock.staleLockTime();
    }

    const PrivateFolder &m_folder;
    QString m_name;
    QLockFile m_lock;
    fs::UniqueFd m_fd; // closed before the lock goes
};

QString defaultPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir + QStringLiteral("/Halvery/Halvery.conf");
}

// QSettings reads '/' as a group separator; keys such as "HalverySettings.x"
// contain none, but keep any key whole by mapping the separator away.
QString storedKey(const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    return k;
}

// --- The file as Qt 6.4's QSettings writes it (qsettings.cpp: iniEscapedKey,
// variantToString, iniEscapedString, writeIniFile), so that QSettings reads every
// value back as it was, and files QSettings wrote read the same.

bool isAsciiDigit(uint ch) { return ch >= '0' && ch <= '9'; }
bool isAsciiLetter(uint ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool isHexDigit(uint ch) { return isAsciiDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// A key part: letters, digits, '_', '-' and '.' as they are, '/' as '\', any other
// character as %XX or %UXXXX (per UTF-16 unit).
void appendEscapedKey(QByteArray &out, QStringView key)
{
    for (const QChar qch : key) {
        const char16_t ch = qch.unicode();
        if (ch == u'/')
            out += '\\';
        else if (isAsciiLetter(ch) || isAsciiDigit(ch) || ch == u'_' || ch == u'-' || ch == u'.')
            out += char(ch);
        else if (ch <= 0xFF)
            out += '%' + QByteArray::number(ch, 16).toUpper().rightJustified(2, '0');
        else
            out += "%U" + QByteArray::number(ch, 16).toUpper().rightJustified(4, '0');
    }
}

QString variantText(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QLatin1String("@ByteArray(") + QLatin1StringView(v.toByteArray()) + QLatin1Char(')');
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString s = v.toString();
        if (s.contains(QChar::Null))
            return QLatin1String("@String(") + s + QLatin1Char(')');
        if (s.startsWith(QLatin1Char('@')))
            s.prepend(QLatin1Char('@'));
        return s;
    }
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        // Any other type goes through QDataStream, in the versions QSettings reads.
        const bool dateTime = v.metaType().id() == QMetaType::QDateTime;
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            s << v;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1StringView(a) + QLatin1Char(')');
    }
    }
}

// C-style escapes, UTF-8 text (bytes of @ByteArray and @Variant as \x escapes), and
// quotes around a value with ',', ';' or '=' or a space at either end. The one
// change from Qt: U+FEFF is escaped.
void appendEscapedString(QByteArray &out, const QString &str)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const bool asText = !(str.startsWith(QLatin1String("@ByteArray(")) || str.startsWith(QLatin1String("@Variant("))
                          || str.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    for (const QChar qch : str) {
        const uint ch = qch.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // A hex digit after \x or \0 would be read as part of it.
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // Qt's reader drops a byte order mark at the start of a value: as an
            // escape it reads back.
            if (ch <= 0x1F || (ch >= 0x7F && !asText) || ch == 0xFEFF) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (asText) {
                out += toUtf8(qch); // the encoder joins surrogate pairs
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendValue(QByteArray &out, const QVariant &v)
{
    // A list of one is written as its element would be unless it is a QStringList:
    // QVariant(QString).toList() is empty, so Qt tells them apart this way.
    const int type = v.metaType().id();
    if (type != QMetaType::QStringList && (type != QMetaType::QVariantList || v.toList().size() == 1)) {
        appendEscapedString(out, variantText(v));
        return;
    }
    const QVariantList items = v.toList();
    if (items.isEmpty())
        out += "@Invalid()"; // as Qt writes an empty list
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendEscapedString(out, variantText(items.at(i)));
    }
}

// Keys with '/' go to the section named by what is before the first one; the
// others to [General]. Sections come in the order of their first key.
QByteArray iniText(const QMap<QString, QVariant> &values)
{
    QStringList order;
    QHash<QString, QByteArray> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        if (!sections.contains(section))
            order.append(section);
        QByteArray &lines = sections[section];
        appendEscapedKey(lines, slash < 0 ? QStringView(it.key()) : QStringView(it.key()).sliced(slash + 1));
        lines += '=';
        appendValue(lines, it.value());
        lines += '\n';
    }
    QByteArray out;
    for (const QString &section : std::as_const(order)) {
        QByteArray name;
        appendEscapedKey(name, section);
        if (name.isEmpty())
            name = "General";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            name = "%General"; // a section of that name, not [General]
        if (!out.isEmpty())
            out += '\n';
        out += '[' + name + "]\n" + sections.value(section);
    }
    return out;
}

// Reads the file through QSettings, the reader of its format, and lets go of it at
// once: a QSettings holding changes writes the file itself. (QSettings parses a file
// it read before again only when its size or its time of change, to the
// millisecond, differs.)
std::optional<QMap<QString, QVariant>> readFile(const QString &path)
{
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError)
        return std::nullopt;
    QMap<QString, QVariant> values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

UserDefaults::UserDefaults(const QString &path) : m_path(path)
{
    const PrivateFolder folder(QFileInfo(path).absolutePath());
    m_hasFolder = folder.isOpen();
    // Should this fail, the first write reads the file again before it writes.
    if (m_hasFolder)
        reload(folder);
}

UserDefaults &UserDefaults::standard()
{
    auto &s = instance();
    if (!s)
        s.reset(new UserDefaults(defaultPath()));
    return *s;
}

void UserDefaults::setFilePathForTesting(const QString &path)
{
    instance().reset(new UserDefaults(path));
    tellObservers();
}

int UserDefaults::addObserver(std::function<void()> observer)
{
    auto &all = observers();
    const int handle = all.empty() ? 1 : all.rbegin()->first + 1;
    all.emplace(handle, std::move(observer));
    return handle;
}

void UserDefaults::removeObserver(int handle) { observers().erase(handle); }

QString UserDefaults::filePath() const { return m_path; }

std::optional<UserDefaults::FileStamp> UserDefaults::stampNow() const
{
    struct stat st;
    if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0)
        return errno == ENOENT ? std::optional(FileStamp{}) : std::nullopt;
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                     qint64(st.st_mtim.tv_nsec)};
}

bool UserDefaults::reload(const PrivateFolder &folder)
{
    // QSettings opens the file by its name: what is there must be the user's regular
    // file (a FIFO would block), or nothing.
    if (!folder.prepare(QFileInfo(m_path).fileName(), false))
        return false;
    // Taken before reading: a change made meanwhile is read again next time.
    const std::optional<FileStamp> stamp = stampNow();
    std::optional<QMap<QString, QVariant>> values = readFile(m_path);
    if (!stamp || !values)
        return false;
    for (const QString &key : std::as_const(m_pending)) {
        const auto mine = m_values.constFind(key);
        if (mine == m_values.cend())
            values->remove(key);
        else
            values->insert(key, *mine);
    }
    m_values = std::move(*values);
    m_stamp = stamp;
    return true;
}

std::optional<QVariant> UserDefaults::raw(const QString &key) const
{
    const auto it = m_values.constFind(storedKey(key));
    return it == m_values.cend() ? std::nullopt : std::optional<QVariant>(*it);
}

bool UserDefaults::contains(const QString &key) const { return raw(key).has_value(); }

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const auto v = raw(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::Bool)
        return v->toBool();
    // Only text is read as text: "@ByteArray(true)" is data, not a boolean.
    if (v->typeId() != QMetaType::QString)
        return std::nullopt;
    const QString s = v->toString();
    if (s == QLatin1String("true"))
        return true;
    if (s == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> UserDefaults::int64Value(const QString &key) const
{
    const auto v = raw(key);
    if (!v)
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v->toLongLong();
    case QMetaType::QString:
        break;
    default:
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = v->toString().trimmed().toLongLong(&ok);
    if (ok)
        return n;
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const auto v = raw(key);
    if (!v)
        return std::nullopt;
    bool ok = false;
    double d = 0;
    switch (v->typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        d = v->toDouble(&ok);
        break;
    case QMetaType::QString:
        d = v->toString().trimmed().toDouble(&ok);
        break;
    default:
        return std::nullopt;
    }
    if (ok && std::isfinite(d))
        return d;
    return std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const auto v = raw(key);
    if (!v)
        return std::nullopt;
    // QSettings turns a one-element list "a" into a string list; anything that is
    // not plain text reads as absent.
    if (v->typeId() == QMetaType::QString)
        return v->toString();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const auto v = raw(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::QByteArray)
        return v->toByteArray();
    if (v->typeId() == QMetaType::QString)
        return v->toString().toUtf8();
    return std::nullopt;
}

bool UserDefaults::write(const QString &key, const std::optional<QVariant> &value)
{
    const QString k = storedKey(key);
    if (value)
        m_values.insert(k, *value);
    else
        m_values.remove(k);
    m_pending.insert(k);
    return sync();
}

bool UserDefaults::setBool(const QString &key, bool value) { return write(key, QVariant(value)); }
bool UserDefaults::setInt64(const QString &key, qint64 value) { return write(key, QVariant(value)); }
bool UserDefaults::setDouble(const QString &key, double value) { return write(key, QVariant(value)); }
bool UserDefaults::setString(const QString &key, const QString &value) { return write(key, QVariant(value)); }
bool UserDefaults::setData(const QString &key, const QByteArray &value) { return write(key, QVariant(value)); }
bool UserDefaults::remove(const QString &key) { return write(key, std::nullopt); }

bool UserDefaults::sync(std::chrono::milliseconds lockWait)
{
    m_lastFailure = writePending(lockWait);
    tellObservers();
    return m_lastFailure == WriteFailure::none;
}

UserDefaults::WriteFailure UserDefaults::writePending(std::chrono::milliseconds lockWait)
{
    if (!m_hasFolder)
        return WriteFailure::failed;
    const PrivateFolder folder(QFileInfo(m_path).absolutePath()); // made again if deleted meanwhile
    if (!folder.isOpen())
        return WriteFailure::failed;
    // Reading needs no lock: another writer replaces the file whole.
    if (m_pending.isEmpty())
        return !m_stamp || stampNow() != m_stamp ? (reload(folder) ? WriteFailure::none : WriteFailure::failed)
                                                 : WriteFailure::none;
    // Told by its permission bits, which hold for root too: QSettings leaves such a
    // file alone and so do we.
    if (isReadOnlyFile())
        return WriteFailure::readOnly;

    WriterLock lock(folder, QFileInfo(m_path).fileName());
    switch (lock.acquire(lockWait)) {
    case WriterLock::Result::held:
        break;
    case WriterLock::Result::busy:
        return WriteFailure::busy;
    case WriterLock::Result::diskFull:
        return WriteFailure::diskFull;
    case WriterLock::Result::unavailable:
        // Without the lock another writer's keys could be lost, so nothing is written,
        // as QSettings does. A lock file takes at most the one block any write of the
        // file needs, so a disk too full for it has no room for the write either.
        return fs::isDiskFull(errno) ? WriteFailure::diskFull : WriteFailure::failed;
    }
    // Another process wrote the file since: its values stay, ours go on top.
    if ((!m_stamp || stampNow() != m_stamp) && !reload(folder))
        return WriteFailure::failed;
    if (isReadOnlyFile()) // made so meanwhile
        return WriteFailure::readOnly;
    const QString name = QFileInfo(m_path).fileName();
    const QByteArray text = iniText(m_values);
    errno = 0;
    bool written = folder.write(name, text);
    if (!written && fs::isDiskFull(errno) && lock.shrink()) {
        errno = 0;
        written = folder.write(name, text);
    }
    if (!written)
        return fs::isDiskFull(errno) ? WriteFailure::diskFull : WriteFailure::failed;
    m_pending.clear();
    m_stamp = stampNow();
    return WriteFailure::none;
}

bool UserDefaults::isReadOnlyFile() const
{
    struct stat st;
    return ::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & S_IWUSR) == 0;
}

bool UserDefaults::isSaved() const { return m_pending.isEmpty(); }

} // namespace platform
