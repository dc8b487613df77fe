// The settings file: window place and state, the start-up folder, the recent folders.
#include "app/Form1.h"

#include "app/WindowPlacement.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SameFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>
#include <climits>

namespace {

const QString kMainForm = QStringLiteral("Main Form");
const QString kRecent = QStringLiteral("MostRecentFolders");
constexpr int kMaxRecentRead = 15;

QString SpecialFolder(QStandardPaths::StandardLocation location, const char* failure)
{
    // Qt always answers with some path; one that is relative, or names something that is not
    // a folder, cannot be the folder asked for (a missing folder is fine: it is made later).
    const QString path = QStandardPaths::writableLocation(location);
    const QFileInfo info(path);
    if (path.isEmpty() || info.isRelative() || (info.exists() && !info.isDir()))
        throw qm::Error(QString::fromLatin1(failure));
    return qm::IncludeTrailingPathDelimiter(QDir::toNativeSeparators(path));
}

// Where a first start opens when the desktop folder does not exist (a fresh account often has
// none): the pictures folder, else home.
QString FallbackStartupFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString folder = qm::DirectoryExists(pictures) ? pictures : QDir::homePath();
    return qm::IncludeTrailingPathDelimiter(QDir::toNativeSeparators(folder));
}

}   // namespace

QString TForm1::GetLocalAppDataFolder() const
{
    return SpecialFolder(QStandardPaths::GenericConfigLocation, "Could not find AppData folder location.");
}

QString TForm1::GetDesktopFolder() const
{
    return SpecialFolder(QStandardPaths::DesktopLocation, "Could not find Desktop folder location.");
}

void TForm1::AddRecentFolder(const QString& folder)
{
    for (const QString& held : AMostRecentFolders)
        if (qm::SameFolder(held, folder)) return;
    AMostRecentFolders.append(folder);
}

void TForm1::LoadSettings(const QString& iniFile)
{
    // What a settings writer killed in the middle left (its data was whole either way).
    qm::SweepStaleTemporaries(QFileInfo(iniFile).path());
    const qm::IniFile ini(iniFile);
    const QRect current = geometry();
    const int width = ini.ReadInteger(kMainForm, QStringLiteral("Width"), current.width());
    const int height = ini.ReadInteger(kMainForm, QStringLiteral("Height"), current.height());
    const int left = ini.ReadInteger(kMainForm, QStringLiteral("Left"), current.x());
    const int top = ini.ReadInteger(kMainForm, QStringLiteral("Top"), current.y());
    // Absurd stored sizes are kept within what a window can have; the minimum width holds.
    auto sane = [](int v, int lo, int hi) { return std::clamp(v, lo, hi); };
    const QRect stored(sane(left, -100000, 100000), sane(top, -100000, 100000), sane(width, 1, 32767),
                       sane(height, 1, 32767));
    // A place the file does not give is a first start: the frame goes on screen, not the
    // client area at 0,0 with the title bar above the screen. A stored rectangle from another
    // screen or scale factor is brought within the screen it lands on.
    const bool placed = ini.ReadInteger(kMainForm, QStringLiteral("Left"), INT_MIN) != INT_MIN ||
        ini.ReadInteger(kMainForm, QStringLiteral("Top"), INT_MIN) != INT_MIN;
    QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const qm::WindowPlacement place = qm::PlaceWindow(stored, placed, screen ? screen->availableGeometry() : QRect());
    if (place.framePosition) {
        resize(place.rect.size());
        move(place.rect.topLeft());   // a window's move places its frame
    } else {
        setGeometry(place.rect);
    }

    const int state = ini.ReadInteger(kMainForm, QStringLiteral("State"), 0);
    if (state == 1) {
        show();
        showMinimized();
    } else if (state == 2) {
        setWindowState(Qt::WindowMaximized);
    } else {
        setWindowState(Qt::WindowNoState);
    }

    const QString desktop = GetDesktopFolder();
    AFolder = ini.ReadString(kMainForm, QStringLiteral("StartupFolder"),
                             qm::DirectoryExists(desktop) ? desktop : FallbackStartupFolder());
    LoadRecentFolders(iniFile, kRecent);
}

void TForm1::LoadRecentFolders(const QString& iniFile, const QString& section)
{
    const qm::IniFile ini(iniFile);
    AMostRecentFolders.clear();
    for (int position = 1; position <= kMaxRecentRead; ++position) {
        const QString folder = ini.ReadString(section, QString::number(position), QString());
        if (folder.isEmpty()) break;
        AddRecentFolder(folder);
    }
}

void TForm1::SaveSettings(const QString& iniFile)
{
    qm::IniFile ini(iniFile);
    // The restored rectangle, so a maximized, minimized or full-screen window stores where it
    // returns to.
    const QRect normal = (isMaximized() || isMinimized() || isFullScreen()) && normalGeometry().isValid()
        ? normalGeometry()
        : geometry();
    ini.WriteInteger(kMainForm, QStringLiteral("Width"), normal.width());
    ini.WriteInteger(kMainForm, QStringLiteral("Height"), normal.height());
    ini.WriteInteger(kMainForm, QStringLiteral("Left"), normal.x());
    ini.WriteInteger(kMainForm, QStringLiteral("Top"), normal.y());
    ini.WriteString(kMainForm, QStringLiteral("StartupFolder"), AFolder);
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    ini.WriteInteger(kMainForm, QStringLiteral("State"), state);
    ini.UpdateFile();
    SaveRecentFolders(iniFile, kRecent);
}

void TForm1::SaveRecentFolders(const QString& iniFile, const QString& section)
{
    // The list compares without regard to case, so its look-ups do too.
    for (const QString& caption : {QStringLiteral("-"), QStringLiteral("Clear Recent")}) {
        for (qsizetype i = 0; i < AMostRecentFolders.size(); ++i) {
            if (AMostRecentFolders[i].compare(caption, Qt::CaseInsensitive) == 0) {
                AMostRecentFolders.removeAt(i);
                break;
            }
        }
    }
    qm::IniFile ini(iniFile);
    ini.EraseSection(section);
    for (int i = 0; i < AMostRecentFolders.size(); ++i)
        ini.WriteString(section, QString::number(i + 1), AMostRecentFolders[i]);
    ini.UpdateFile();
}
