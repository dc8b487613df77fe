// The real program, where a test in this process cannot stand in: under a process limit that
// grants no thread at all (every piece of parallel work falls back to the thread it has), and
// with the libraries' messages on its standard error.
#include "tests/support/HeifGridWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether everyone may walk down to `path` (the limited child may run as another user).
bool OpenToAll(const QString& path)
{
    for (QString p = QDir::cleanPath(path); !p.isEmpty() && p != QLatin1String("/"); p = QFileInfo(p).path()) {
        const QFileInfo info(p);
        if (!(info.permissions() & QFileDevice::ExeOther)) return false;
    }
    return true;
}

// Runs the program with `args` in a child whose user may start no further process or thread.
// RLIMIT_NPROC does not bind root, so root's child becomes nobody first. Returns the exit
// status; standard error goes to `errFile`.
int RunLimited(const QString& program, const QStringList& args, const QString& errFile, const QString& cacheHome)
{
    std::vector<QByteArray> store{QFile::encodeName(program)};
    for (const QString& a : args) store.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    QByteArray cache = "XDG_CACHE_HOME=" + QFile::encodeName(cacheHome);
    QByteArray platform = "QT_QPA_PLATFORM=offscreen";
    QByteArray home = "HOME=" + QFile::encodeName(cacheHome);
    char* envp[] = {cache.data(), platform.data(), home.data(), nullptr};
    const QByteArray err = QFile::encodeName(errFile);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) ::dup2(fd, 2);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(120);
        const rlimit none{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(121);
        ::alarm(60);   // a program waiting for a thread it cannot have ends, with SIGALRM
        ::execve(argv[0], argv.data(), envp);
        ::_exit(122);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}   // namespace

TEST(SheetThreads, NoThreadToBeHadStillMakesTheSheet)
{
    // The build folder may be closed to other users: then the system's temporary folder.
    const QString base = OpenToAll(QDir::tempPath()) ? QDir::tempPath() : QStringLiteral("/tmp");
    QTemporaryDir dir(base + QStringLiteral("/qm-nproc-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    QDir().mkpath(dir.filePath(QStringLiteral("pics")));
    for (int k = 0; k < 12; ++k)
        qmtest::WriteJpeg(dir.filePath(QStringLiteral("pics/p%1.jpg").arg(k)), 200 + 10 * k, 150);
    // A 24 MP HEIC of one HEVC picture, which its decoder decodes with threads of its own on a
    // machine of six cores or more.
    QDir().mkpath(dir.filePath(QStringLiteral("heic")));
    {
        QImage whole(6000, 4000, QImage::Format_RGB888);
        for (int y = 0; y < whole.height(); ++y) {
            uchar* row = whole.scanLine(y);
            for (int x = 0; x < whole.width(); ++x)
                row[3 * x] = uchar(x / 24), row[3 * x + 1] = uchar(y / 16), row[3 * x + 2] = 128;
        }
        std::string why;
        const std::vector<uint8_t> heic = qmtest::WriteSingleHeif(whole.constBits(), whole.width(), whole.height(),
                                                                  int(whole.bytesPerLine()), 50, &why);
        ASSERT_FALSE(heic.empty()) << why;
        qmtest::WriteTextFile(dir.filePath(QStringLiteral("heic/whole.heic")),
                              QByteArray(reinterpret_cast<const char*>(heic.data()), qsizetype(heic.size())));
    }
    // Beside a photo, one that cannot be read: its cell is marked by a dashed border.
    QDir().mkpath(dir.filePath(QStringLiteral("unread")));
    qmtest::WriteJpeg(dir.filePath(QStringLiteral("unread/a.jpg")), 300, 200);
    qmtest::WriteTextFile(dir.filePath(QStringLiteral("unread/b.jpg")), QByteArray("\xff\xd8\xff not a picture"));
    if (::geteuid() == 0) {
        // The child runs as nobody: its output folder and its cache home are its own.
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534), 0);
    }
    struct Case {
        const char* name;
        QStringList args;
        const char* output;
        // libvips' encoders start a thread of their own: without one the write fails, with
        // the reason, and nothing is left behind.
        bool encoderNeedsThread;
        const char* folder = "pics";
        int exitCode = 0;
    };
    const Case cases[] = {
        {"cells on eight threads, encoded in bands", {QStringLiteral("-j"), QStringLiteral("8")}, "a.png", false},
        {"captions read the headers in parallel",
         {QStringLiteral("-j"), QStringLiteral("8"), QStringLiteral("--caption"), QStringLiteral("name,dimensions")},
         "b.jpg",
         false},
        {"a format libvips encodes", {QStringLiteral("-j"), QStringLiteral("8")}, "d.tif", true},
        {"pages written behind the renderer",
         {QStringLiteral("-j"), QStringLiteral("8"), QStringLiteral("--page"), QStringLiteral("105x148mm")},
         "c.pdf",
         false},
        {"a whole HEVC picture", {QStringLiteral("-j"), QStringLiteral("2")}, "f.png", false, "heic"},
        {"an unreadable picture's marked cell",
         {QStringLiteral("-j"), QStringLiteral("8"), QStringLiteral("--caption"), QStringLiteral("name")},
         "e.png",
         false,
         "unread",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(QString::fromLatin1(c.output));
        const QString err = dir.filePath(QStringLiteral("err.txt"));
        QStringList args = c.args;
        args << dir.filePath(QString::fromLatin1(c.folder)) << QStringLiteral("-o") << out;
        const int code = RunLimited(QStringLiteral(QM_SHEET_TOOL), args, err, dir.path());
        QFile errText(err);
        errText.open(QIODevice::ReadOnly);
        const QString said = QString::fromLocal8Bit(errText.readAll());
        EXPECT_FALSE(said.contains(QLatin1String("system_error"))) << said.toStdString();
        if (c.encoderNeedsThread && code == 3) {
            EXPECT_TRUE(said.contains(QLatin1String("cannot write"))) << said.toStdString();
            EXPECT_FALSE(QFileInfo::exists(out));
            continue;
        }
        EXPECT_EQ(code, c.exitCode) << said.toStdString();
        EXPECT_GT(QFileInfo(out).size(), 1000);
    }
}

TEST(SheetProgram, AHostileFolderGivesOneLineAFile)
{
    // Cut pictures make libvips and the codecs complain a dozen times each; the tool says one
    // line a file, naming it, with the reason when there is one.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("pics")));
    const QString whole = dir.filePath(QStringLiteral("whole.jpg"));
    qmtest::WriteJpeg(whole, 800, 600);
    QImage plasma(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) plasma.setPixel(x, y, qRgb((x * y) & 255, (x ^ y) & 255, (x + 3 * y) & 255));
    ASSERT_TRUE(plasma.save(dir.filePath(QStringLiteral("whole.png")), "PNG"));
    const auto cut = [&](const QString& from, const QString& to, qint64 bytes) {
        QFile in(from);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(dir.filePath(QStringLiteral("pics/") + to));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(bytes));
    };
    cut(whole, QStringLiteral("cut.jpg"), 6000);
    cut(dir.filePath(QStringLiteral("whole.png")), QStringLiteral("cut.png"), 30000);
    qmtest::WriteJpeg(dir.filePath(QStringLiteral("pics/fine.jpg")), 300, 200);
    QProcess tool;
    tool.start(QStringLiteral(QM_SHEET_TOOL),
               {dir.filePath(QStringLiteral("pics")), QStringLiteral("-o"), dir.filePath(QStringLiteral("sheet.png"))});
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QStringList lines = QString::fromLocal8Bit(tool.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    EXPECT_LE(lines.size(), 2) << lines.join('\n').toStdString();
    for (const char* name : {"cut.jpg", "cut.png"})
        EXPECT_EQ(lines.filter(QString::fromLatin1(name)).size(), 1) << name << "\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("fine.jpg")).isEmpty());
}

TEST(SheetProgram, PhasesAreMarkedInOrderOnlyWhenAsked)
{
    // The benchmarks read where a run's time goes from these marks.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("pics")));
    for (int k = 0; k < 3; ++k) qmtest::WriteJpeg(dir.filePath(QStringLiteral("pics/%1.jpg").arg(k)), 400, 300);
    const auto run = [&](bool marked) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QM_SHEET_PHASES"));
        if (marked) env.insert(QStringLiteral("QM_SHEET_PHASES"), QStringLiteral("1"));
        tool.setProcessEnvironment(env);
        tool.start(
            QStringLiteral(QM_SHEET_TOOL),
            {dir.filePath(QStringLiteral("pics")), QStringLiteral("-o"), dir.filePath(QStringLiteral("sheet.jpg"))});
        EXPECT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0);
        return QString::fromLocal8Bit(tool.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    };
    EXPECT_TRUE(run(false).isEmpty());
    const QStringList lines = run(true);
    QStringList names;
    double last = 0;
    for (const QString& line : lines) {
        const QStringList words = line.split(' ');
        ASSERT_EQ(words.size(), 4) << line.toStdString();
        ASSERT_EQ(words[0] + ' ' + words[1], QStringLiteral("quiltmere-sheet phase")) << line.toStdString();
        names << words[2];
        const double at = words[3].toDouble();
        EXPECT_GE(at, last) << line.toStdString();
        last = at;
    }
    EXPECT_EQ(names,
              QStringList({QStringLiteral("loaded"), QStringLiteral("started"), QStringLiteral("planned"),
                           QStringLiteral("first-cell"), QStringLiteral("last-cell"), QStringLiteral("encoded"),
                           QStringLiteral("written"), QStringLiteral("end")}));
}
