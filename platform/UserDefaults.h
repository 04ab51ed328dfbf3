#pragma once

#include <QByteArray>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace platform {

// The user-defaults store: one INI file read and written through QSettings.
// Reads are strict: a stored value of the wrong type reads as absent, because the
// INI backend keeps text and "abc" must never pass for true or for a number.
// The file and its folder are private (see PrivateFolder): what is at the file's
// name and is not the user's regular file (a FIFO, a link, another user's file) is
// set aside before QSettings opens it, and the store starts from defaults. Where no
// private folder can be had, values live in memory for this run only.
class UserDefaults
{
public:
    static UserDefaults &standard();

    // Tests (and only tests) point the store at a file of their own.
    static void setFilePathForTesting(const QString &path);
    QString filePath() const;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> int64Value(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    bool contains(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInt64(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    void remove(const QString &key);

    // Writes pending changes to disk now.
    void sync();

private:
    explicit UserDefaults(const QString &path);
    std::optional<QVariant> raw(const QString &key) const;
    void write(const QString &key, const QVariant &value);
    // Makes the file private before QSettings replaces it; false when it cannot be.
    bool prepareFile() const;

    QString m_path;
    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QVariant> m_memory; // without m_settings

};

} // namespace platform
