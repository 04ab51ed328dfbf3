#include "core/ByteFormatter.h"
#include "core/DiskScanner.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DiskScanner scanner;
    QLabel label(QStringLiteral("Capacity %1 · Used %2 · Free %3")
                     .arg(formatBytes(scanner.totalCapacity()), formatBytes(scanner.totalUsed()),
                          formatBytes(scanner.totalFree())));
    label.setMinimumSize(480, 120);
    label.setAlignment(Qt::AlignCenter);
    label.setWindowTitle(QStringLiteral("Halvery"));
    label.show();
    return app.exec();
}
