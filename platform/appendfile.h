#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace kf {

// Appends to a file that several programs may share, in one write under a
// lock: `bytes` is asked with whether the file is still empty (a header goes
// first then). A write that gets in only in part is taken out again, so a
// cut line never runs into the next one. Never blocks on a named pipe nobody
// reads, never writes through a link, never into anything but a regular
// file. nullopt on success, else why not (in the system's words).
std::optional<QString> appendWhole(const QString& path, const std::function<QByteArray(bool empty)>& bytes);

}  // namespace kf
