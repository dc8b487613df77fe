/*
 * Runs a command line through bash and times it from start to exit, giving -1 for any failure.
 */
#include "bench/kit/Shell.h"

#include "bench/kit/Clocks.h"

#include <QElapsedTimer>
#include <QProcess>

namespace benchkit {

QString ShellQuote(const QString& s)
{
    QString q = s;
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

double TimeShell(const QString& command, double* cpu)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    const double cpu0 = ChildrenCpuSeconds();
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    // Waits without a time limit; the child has to be waited for before its CPU time shows in the
    // second reading below.
    const bool finished = p.waitForFinished(-1);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (cpu) *cpu = ChildrenCpuSeconds() - cpu0;
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? seconds : -1;
}

}   // namespace benchkit
