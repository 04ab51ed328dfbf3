/*
 * Keeps per-key working flags, stage texts and last outcomes in three tables, and emits
 * changed(id) only when something about that id differs. Stage and message texts pass through
 * platform::inlineText before they are stored, so comparisons use the cleaned text. begin and end
 * bracket work. setResult stores an outcome, and finish also ends the work within one signal.
 */
#include "core/RowActionStatus.h"

#include "platform/InlineText.h"

namespace {
// Stages and outcomes name files, folders, drives and programs: none of them may break
// the line or turn the text around.
RowActionStatus::Result shown(RowActionStatus::Result result)
{
    result.message = platform::inlineText(result.message);
    return result;
}
} // namespace

RowActionStatus::RowActionStatus(QObject *parent) : QObject(parent) {}

bool RowActionStatus::begin(const QString &id, const QString &stage)
{
    // Only one piece of work per key is marked at a time.
    if (m_working.contains(id))
        return false;
    m_working.insert(id);
    if (!stage.isEmpty())
        m_stages.insert(id, platform::inlineText(stage));
    emit changed(id);
    return true;
}

bool RowActionStatus::beginAfresh(const QString &id, const QString &stage)
{
    if (m_working.contains(id))
        return false;
    // The old outcome goes before begin() so that its single changed signal covers both changes.
    m_results.remove(id);
    return begin(id, stage);
}

void RowActionStatus::setStage(const QString &id, const QString &text)
{
    const QString stage = platform::inlineText(text);
    // The cleaned text is compared, so a stage that differs only in characters inlineText alters
    // emits nothing.
    if (!m_working.contains(id) || m_stages.value(id) == stage)
        return;
    m_stages.insert(id, stage);
    emit changed(id);
}

void RowActionStatus::setResult(const QString &id, const Result &given)
{
    const Result result = shown(given);
    const auto it = m_results.constFind(id);
    if (it != m_results.cend() && *it == result)
        return;
    m_results.insert(id, result);
    emit changed(id);
}

void RowActionStatus::end(const QString &id)
{
    m_stages.remove(id);
    // QSet::remove reports whether the id was present. An id that was not working emits nothing,
    // even though a stale stage is dropped.
    if (m_working.remove(id))
        emit changed(id);
}

void RowActionStatus::finish(const QString &id, const Result &given)
{
    const Result result = shown(given);
    const bool wasWorking = m_working.remove(id);
    m_stages.remove(id);
    const auto it = m_results.constFind(id);
    const bool sameResult = it != m_results.cend() && *it == result;
    m_results.insert(id, result);
    // One signal covers the working flag and the outcome. Finishing a key that was not working
    // with an identical outcome emits nothing.
    if (wasWorking || !sameResult)
        emit changed(id);
}

void RowActionStatus::clear(const QString &id)
{
    m_stages.remove(id);
    const bool wasWorking = m_working.remove(id);
    const bool hadResult = m_results.remove(id);
    if (wasWorking || hadResult)
        emit changed(id);
}

void RowActionStatus::clearResults()
{
    // Keys are taken before clearing, so each signal fires once readers already see no outcome.
    const QList<QString> ids = m_results.keys();
    m_results.clear();
    for (const QString &id : ids)
        emit changed(id);
}

std::optional<RowActionStatus::Result> RowActionStatus::result(const QString &id) const
{
    const auto it = m_results.constFind(id);
    if (it == m_results.cend())
        return std::nullopt;
    return *it;
}

QStringList RowActionStatus::workingIdList() const
{
    QStringList ids(m_working.cbegin(), m_working.cend());
    // Sorted so that the property does not follow hash order.
    ids.sort();
    return ids;
}

QVariantMap RowActionStatus::resultMap() const
{
    QVariantMap map;
    for (auto it = m_results.cbegin(); it != m_results.cend(); ++it)
        map.insert(it.key(), QVariantMap{{QStringLiteral("message"), it->message},
                                         {QStringLiteral("success"), it->success},
                                         {QStringLiteral("warning"), it->warning}});
    return map;
}
