#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// Per-item work of a service: which item keys are being worked on (with an
// optional stage text) and the outcome of the last action on each key. A
// GadgetListModel given this status shows it as roles of the row with that key;
// a screen that shows one item reads it by key here. Main thread only.
class RowActionStatus : public QObject
{
    Q_OBJECT
    // Sorted keys of the items being worked on.
    Q_PROPERTY(QStringList workingIds READ workingIdList NOTIFY changed)
    // key -> { "message": text, "success": bool, "warning": bool }
    Q_PROPERTY(QVariantMap results READ resultMap NOTIFY changed)
public:
    struct Result
    {
        QString message; // shown as given, but for characters that would shape the text
        bool success = false;
        // A success whose message warns: something is left for the user to look at.
        bool warning = false;
        bool operator==(const Result &) const = default;
    };

    explicit RowActionStatus(QObject *parent = nullptr);

    // Marks `id` as being worked on; false, and nothing changes, when it already is.
    bool begin(const QString &id, const QString &stage = {});
    // begin(), and the outcome of an earlier run goes in the same change.
    bool beginAfresh(const QString &id, const QString &stage = {});
    // The stage text of work in progress; ignored for an id that is not working.
    void setStage(const QString &id, const QString &stage);
    // Stores the outcome of the last action on `id`, replacing an older one. The id
    // keeps working until end().
    void setResult(const QString &id, const Result &result);
    // The work on `id` is over; its outcome stays.
    void end(const QString &id);
    // setResult() then end(), as one change.
    void finish(const QString &id, const Result &result);
    // `id` is neither working nor has an outcome.
    void clear(const QString &id);
    // Every outcome goes; work in progress stays.
    void clearResults();

    bool isEmpty() const { return m_working.isEmpty() && m_results.isEmpty(); }
    const QSet<QString> &workingIds() const { return m_working; }
    const QHash<QString, Result> &results() const { return m_results; }
    std::optional<Result> result(const QString &id) const;

    // For screens.
    Q_INVOKABLE bool isWorking(const QString &id) const { return m_working.contains(id); }
    Q_INVOKABLE QString stage(const QString &id) const { return m_stages.value(id); }
    Q_INVOKABLE bool hasResult(const QString &id) const { return m_results.contains(id); }
    Q_INVOKABLE QString resultMessage(const QString &id) const { return m_results.value(id).message; }
    Q_INVOKABLE bool resultSuccess(const QString &id) const { return m_results.value(id).success; }
    Q_INVOKABLE bool resultWarning(const QString &id) const { return m_results.value(id).warning; }
    QStringList workingIdList() const;
    QVariantMap resultMap() const;

signals:
    // Something about `id` changed: its working flag, its stage or its outcome.
    void changed(const QString &id);

private:
    QSet<QString> m_working;
    QHash<QString, QString> m_stages; // of working keys that have one
    QHash<QString, Result> m_results;
};
