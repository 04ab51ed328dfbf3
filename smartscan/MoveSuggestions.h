#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>

// One big folder worth moving (MoveSuggestions::Suggestion). Declared outside the
// class because a gadget cannot be nested in it.
struct MoveSuggestion
{
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(QString category MEMBER category)
public:
    QUuid id;
    QString url; // absolute path of the folder
    qint64 bytes = 0;
    QString category;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    bool operator==(const MoveSuggestion &) const = default;
};

size_t qHash(const MoveSuggestion &s, size_t seed = 0);

// Finds the big, self-contained folders of a fixed list under the home folder
// that are worth moving to an external drive.
class MoveSuggestions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList suggestions READ suggestionList NOTIFY suggestionsChanged)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
public:
    using Suggestion = MoveSuggestion;

    struct Candidate
    {
        QString path; // relative to the home folder
        QString label;
    };

    // 2 GiB, inclusive.
    static constexpr qint64 minimumBytes = qint64(1) << 31;

    explicit MoveSuggestions(QObject *parent = nullptr);

    const QList<Suggestion> &suggestions() const { return m_suggestions; }
    QVariantList suggestionList() const;
    bool isAnalyzing() const { return m_isAnalyzing; }
    static const QList<Candidate> &candidates();

    // Measures the list off the main thread and publishes the result, largest first.
    QCoro::Task<void> analyze();

    // The worker: the qualifying rows in list order. Blocking; runs off the main thread.
    static QList<Suggestion> measure(const QList<Candidate> &candidates, const QString &home, qint64 minBytes);
    // Allocated size of a file or a folder tree; 0 when nothing can be measured.
    static qint64 allocatedSize(const QString &path);

signals:
    void suggestionsChanged();
    void isAnalyzingChanged();

private:
    void setAnalyzing(bool analyzing);

    QList<Suggestion> m_suggestions;
    bool m_isAnalyzing = false;
};

Q_DECLARE_METATYPE(MoveSuggestion)
