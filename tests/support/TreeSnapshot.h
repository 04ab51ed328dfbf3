#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Every path below `root` with what it holds, for comparing a tree before and after:
// a folder as "<name>/" with nothing, a link as "-> <target>" (exactly as stored), a
// pipe or device as "<special>" (never opened: a pipe would block), a file as its
// content as the file system holds it (a file with holes as its length and each
// stretch of data with its offset, so a copy that filled the holes reads
// differently). Names are read as the file system's bytes; one that is not valid
// UTF-8 is keyed with each byte above 0x7f written as \xNN, so names that differ
// only in such bytes stay apart.
QMap<QString, QByteArray> snapshotRaw(const QByteArray &root);
QMap<QString, QByteArray> snapshot(const QString &root);
