#pragma once

#include <QMetaType>
#include <QString>

// A move or bring-back kept unfinished in the journal, or the journal itself set aside
// damaged, as the Moves tab tells it for as long as it lasts: where the original and
// the copy are, and what to do.
struct UnfinishedMove
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(bool dismissable MEMBER dismissable CONSTANT)

public:
    // The id of the damaged-journal note; a kept record's is its own id.
    static inline const QString damagedJournalId = QStringLiteral("journal");

    QString id;
    QString message;
    // A note nothing will act on (a record held back, the damaged journal): the user
    // may dismiss it once they have looked. Anything else finishes on its own.
    bool dismissable = false;

    bool operator==(const UnfinishedMove &) const = default;
};

Q_DECLARE_METATYPE(UnfinishedMove)
