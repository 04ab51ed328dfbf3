#pragma once

#include <QString>

// The one formatter for every byte count shown to the user: decimal units
// (1000 bytes to the kilobyte), only KB, MB and GB, the unit always written.
QString formatBytes(qint64 bytes);
