#include "app/ui/Format.h"

#include "core/ByteFormatter.h"

Format::Format(QObject *parent)
    : QObject(parent)
{
}

QString Format::bytes(qint64 count) { return formatBytes(count); }
