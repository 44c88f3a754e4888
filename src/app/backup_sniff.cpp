#include "app/backup_sniff.h"

#include <QFile>

namespace quarnel::app {

QString SniffBrand(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(512);
    // The stream follows the vendor header within its first hundred bytes.
    if (head.startsWith("MIUI BACKUP\n") || head.left(120).contains("ANDROID BACKUP\n"))
        return QStringLiteral("mi");
    // A ustar or GNU tar header carries its magic at offset 257.
    if (head.size() >= 263 && head.mid(257, 5) == "ustar")
        return QStringLiteral("oppo");
    return {};
}

} // namespace quarnel::app
