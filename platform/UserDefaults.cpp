#include "platform/UserDefaults.h"

#include "platform/PrivateFolder.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>

namespace platform {

namespace {
std::unique_ptr<UserDefaults> &instance()
{
    static std::unique_ptr<UserDefaults> s;
    return s;
}

QString defaultPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir + QStringLiteral("/Halvery/Halvery.conf");
}

// QSettings escapes '/' as a group separator; keys such as "HalverySettings.x"
// contain none, but keep any key whole by mapping the separator away.
QString storedKey(const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    return k;
}
} // namespace

UserDefaults::UserDefaults(const QString &path) : m_path(path)
{
    const QFileInfo file(path);
    const PrivateFolder folder(file.absolutePath());
    // QSettings reads the file as it is made: a FIFO there would block start-up.
    if (folder.isOpen() && folder.prepare(file.fileName(), false))
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool UserDefaults::prepareFile() const
{
    // QSettings keeps the permissions of the file it replaces, and makes a new one
    // by the umask: the file is there, private, before it writes.
    const QFileInfo file(m_path);
    return PrivateFolder(file.absolutePath()).prepare(file.fileName(), true);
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
}

QString UserDefaults::filePath() const { return m_path; }

std::optional<QVariant> UserDefaults::raw(const QString &key) const
{
    const QString k = storedKey(key);
    if (!m_settings) {
        const auto it = m_memory.constFind(k);
        return it == m_memory.cend() ? std::nullopt : std::optional<QVariant>(*it);
    }
    if (!m_settings->contains(k))
        return std::nullopt;
    return m_settings->value(k);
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

void UserDefaults::write(const QString &key, const QVariant &value)
{
    if (!m_settings) {
        m_memory.insert(storedKey(key), value);
        return;
    }
    m_settings->setValue(storedKey(key), value);
    sync();
}

void UserDefaults::setBool(const QString &key, bool value) { write(key, value); }
void UserDefaults::setInt64(const QString &key, qint64 value) { write(key, value); }
void UserDefaults::setDouble(const QString &key, double value) { write(key, value); }
void UserDefaults::setString(const QString &key, const QString &value) { write(key, value); }
void UserDefaults::setData(const QString &key, const QByteArray &value) { write(key, value); }

void UserDefaults::remove(const QString &key)
{
    if (!m_settings) {
        m_memory.remove(storedKey(key));
        return;
    }
    m_settings->remove(storedKey(key));
    sync();
}

void UserDefaults::sync()
{
    // A change that cannot be written privately stays in memory (QSettings keeps it).
    if (m_settings && prepareFile())
        m_settings->sync();
}

} // namespace platform
