#pragma once

#include "platform/ProgramsUsing.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Why bringing a moved folder back failed, with the message the user reads.
class BringBackError
{
public:
    enum class Kind {
        notEnoughSpace,
        copyFailed,
        externalMissing,
        notASymlink,
        verificationFailed,
        // The link at the original path leads somewhere other than the record's copy.
        linkChanged,
        // Files on the drive kept changing through the link while they were copied.
        keptChanging,
        // The drive mounted where the copy was is not the one it was moved to.
        otherDrive,
        // The bring-back could not begin (its list of moves in progress could not be
        // written): nothing was copied or changed; the text says why.
        notStarted,
    };

    static BringBackError notEnoughSpace(qint64 needed, qint64 available);
    static BringBackError copyFailed(const QString &text);
    static BringBackError externalMissing() { return BringBackError(Kind::externalMissing); }
    static BringBackError notASymlink() { return BringBackError(Kind::notASymlink); }
    static BringBackError verificationFailed() { return BringBackError(Kind::verificationFailed); }
    static BringBackError linkChanged() { return BringBackError(Kind::linkChanged); }
    // `programs`: those found using the folder, named in the message.
    static BringBackError keptChanging(QList<platform::processes::Program> programs = {});
    static BringBackError otherDrive() { return BringBackError(Kind::otherDrive); }
    // `reason` is a sentence without its full stop.
    static BringBackError notStarted(const QString &reason);

    Kind kind() const { return m_kind; }
    qint64 needed() const { return m_needed; }
    qint64 available() const { return m_available; }
    QString text() const { return m_text; }

    // The user-facing message, fit to be shown (see platform::inlineText).
    QString errorDescription() const;

    bool operator==(const BringBackError &) const = default;

private:
    explicit BringBackError(Kind kind) : m_kind(kind) {}
    QString description() const;

    Kind m_kind;
    qint64 m_needed = 0;
    qint64 m_available = 0;
    QString m_text;
    QList<platform::processes::Program> m_programs;
};

Q_DECLARE_METATYPE(BringBackError)
