#include "AtomicWrite.h"

#include "Failure.h"

#include <QFileInfo>
#include <QSaveFile>

void WriteFileAtomically(const std::string &path, const std::string &bytes)
{
    const QString name = QString::fromLocal8Bit(path);
    const QFileInfo info(name);
    // Renaming over a read-only file would succeed; the file's protection must hold.
    if (info.exists() && !info.isWritable())
        throw Failure("Unable to write to " + path);
    QSaveFile file(name);
    // Unbuffered, so that a full disk fails the write itself: a buffered write's failure at
    // commit time is not reported by every Qt version, which then renames a short file over
    // the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        throw Failure("Unable to write to " + path);
}
