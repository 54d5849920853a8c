#pragma once
// This process's resident memory as Linux reports it, for the checks and benchmarks that watch
// how much a piece of work holds. Header only: the benchmarks use it too.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace kestrine::test {

// A memory line of /proc/self/status in MiB ("VmRSS" now, "VmHWM" the peak); 0 when unknown.
inline double residentMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Starts the peak ("VmHWM") again from the memory held now; false where the system cannot.
inline bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace kestrine::test
