/*
 * Builds bring-back errors through named factories, each setting the kind and only the fields that
 * kind's message reads, and turns them into text for the user. description picks one sentence per
 * kind and fills in sizes, text or program names. errorDescription passes that sentence through
 * platform::inlineText.
 */
#include "moves/BringBackError.h"

#include "core/ByteFormatter.h"
#include "moves/ProgramsHolding.h"
#include "platform/InlineText.h"

BringBackError BringBackError::notEnoughSpace(qint64 needed, qint64 available)
{
    BringBackError e(Kind::notEnoughSpace);
    e.m_needed = needed;
    e.m_available = available;
    return e;
}

BringBackError BringBackError::copyFailed(const QString &text)
{
    BringBackError e(Kind::copyFailed);
    e.m_text = text;
    return e;
}

BringBackError BringBackError::keptChanging(QList<platform::processes::Program> programs)
{
    BringBackError e(Kind::keptChanging);
    e.m_programs = std::move(programs);
    return e;
}

// The reason sits mid-sentence, followed by ". Nothing was changed.", so it reads best without its
// own closing period.
BringBackError BringBackError::notStarted(const QString &reason)
{
    BringBackError e(Kind::notStarted);
    e.m_text = reason;
    return e;
}

QString BringBackError::errorDescription() const { return platform::inlineText(description()); }

QString BringBackError::description() const
{
    switch (m_kind) {
    case Kind::notEnoughSpace:
        // Both counts are shown through formatBytes as sizes rather than raw byte numbers.
        return QStringLiteral("Not enough free space on the internal disk. Needs ") + formatBytes(m_needed)
             + QStringLiteral(", ") + formatBytes(m_available) + QStringLiteral(" available.");
    case Kind::copyFailed:
        return QStringLiteral("Couldn't copy back: ") + m_text;
    case Kind::externalMissing:
        return QStringLiteral("The external copy isn't reachable. Plug the drive back in and try again.");
    case Kind::notASymlink:
        return QStringLiteral("The original path is no longer a symlink — looks like it's already been restored or "
                              "replaced.");
    case Kind::verificationFailed:
        return QStringLiteral("The copied data didn't match the original size. Nothing was changed.");
    case Kind::linkChanged:
        return QStringLiteral("The symlink at the original path now leads somewhere else, not to the copy on the "
                              "external drive. Nothing was changed.");
    case Kind::keptChanging:
        // When the programs holding the folder are known, the message names them through
        // ProgramsHolding. Otherwise it falls back to a general request to close apps.
        if (!m_programs.isEmpty())
            return QStringLiteral("Files in the folder kept changing while they were being copied back. ")
                 + ProgramsHolding::clause(m_programs, QStringLiteral("the folder")) + QStringLiteral(". Quit ")
                 + ProgramsHolding::them(m_programs) + QStringLiteral(" and try again. Nothing was changed.");
        return QStringLiteral("Files in the folder kept changing while they were being copied back. Close the apps "
                              "that use it and try again. Nothing was changed.");
    case Kind::otherDrive:
        return QStringLiteral("The drive connected there isn't the one the folder was moved to. Connect the drive it "
                              "was moved to and try again. Nothing was changed.");
    case Kind::notStarted:
        return QStringLiteral("Couldn't start bringing the folder back: ") + m_text
             + QStringLiteral(". Nothing was changed.");
    }
    // Reached only when m_kind holds a value the switch does not list, and then the text is empty.
    return {};
}
