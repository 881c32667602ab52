/*
 * Stores each waiting run as one small JSON file, in a folder per queue, and reads the runs back
 * in name order. put() builds a name that sorts by time and makes the file appear whole or not at
 * all; entries() parses the files, and remove() deletes one by the path its entry carries. No list
 * is held in memory: each call looks at the folder again, so processes sharing it see each other's
 * changes. The methods take no lock themselves; whoever drains a queue holds the one at
 * lockPath().
 */
#include "recordoutbox.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <atomic>

namespace kf {

namespace {
constexpr char kOutboxFolder[] = "outbox";
constexpr char kEntrySuffix[] = ".json";
}  // namespace

QString RecordOutbox::defaultFolder(const QString& iniPath)
{
    return QDir(QFileInfo(iniPath).absolutePath()).filePath(QString::fromLatin1(kOutboxFolder));
}

QString RecordOutbox::queueFolder(OutboxQueue queue) const
{
    return QDir(folder_).filePath(queue == OutboxQueue::File ? QStringLiteral("file") : QStringLiteral("server"));
}

QString RecordOutbox::lockPath(OutboxQueue queue) const
{
    // Beside the queue's folder, not in it, as in outbox/file.lock for outbox/file.
    return queueFolder(queue) + QStringLiteral(".lock");
}

std::optional<QString> RecordOutbox::put(OutboxQueue queue, const RunRecord& run) const
{
    const QString folder = queueFolder(queue);
    if (!QDir().mkpath(folder))
        return QStringLiteral("フォルダーを作れません: ") + folder;
    // Milliseconds since the epoch, then a count of this process: the order
    // of the names is the order of the runs.
    static std::atomic<int> sequence{0};
    // The zero padding makes text order equal number order: run 7 of a process gives 000007, which
    // sorts before 000010. The run id keeps names of two processes apart in the same millisecond.
    const QString name = QStringLiteral("%1-%2-%3%4")
                             .arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0'))
                             .arg(sequence++ % 1000000, 6, 10, QLatin1Char('0'))
                             .arg(runIdText(run.runId), QString::fromLatin1(kEntrySuffix));
    QSaveFile file(QDir(folder).filePath(name));
    const QByteArray bytes = QJsonDocument(runFields(run)).toJson(QJsonDocument::Compact);
    // Every step is checked: a commit after a failed write would leave a cut file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    // QSaveFile writes to a temporary file and renames it here, so a reader finds no half-written
    // entry under the final name.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QList<RecordOutbox::Entry> RecordOutbox::entries(OutboxQueue queue) const
{
    QList<Entry> found;
    const QDir folder(queueFolder(queue));
    for (const QString& name :
         folder.entryList({QLatin1Char('*') + QString::fromLatin1(kEntrySuffix)}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto run = runFromFields(QJsonDocument::fromJson(file.readAll()).object()))
            found.push_back({file.fileName(), *run});
    }
    return found;
}

bool RecordOutbox::remove(const Entry& entry) const
{
    return QFile::remove(entry.file);
}

int RecordOutbox::count(OutboxQueue queue) const
{
    return int(QDir(queueFolder(queue)).entryList({QLatin1Char('*') + QString::fromLatin1(kEntrySuffix)}, QDir::Files).size());
}

}  // namespace kf
