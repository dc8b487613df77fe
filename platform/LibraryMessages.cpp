/*
 * Gathers warnings from GLib, libtiff and Qt's image plugins into one path. The installed handlers
 * pass their text to NoteLibraryMessage, which counts it for the file the current thread is
 * reading or, outside a scope, says it once per shape. When the outermost scope ends, its count is
 * either held for the file or said as one line through the sink or standard error. Scope state is
 * per thread; the sink and the held messages share one mutex.
 */
#include "platform/LibraryMessages.h"

#include "platform/FileNames.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdarg>
#include <cstdio>
#include <glib.h>
#include <map>
#include <mutex>
#include <set>
#include <tiffio.h>
#include <utility>

namespace qm {

namespace {

// The scope state of one thread, used without a lock. Only the outermost scope sets the file, and
// depth tells whether a scope is open.
struct ThreadFile {
    QString file;
    QString first;
    int count = 0;
    int depth = 0;
};
thread_local ThreadFile t_file;

// Built on first use, so a message during static initialisation still finds the mutex ready.
std::mutex& SinkMutex()
{
    static std::mutex m;
    return m;
}
std::function<void(const QString&)>& Sink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

bool g_hold = false;                            // under SinkMutex
std::map<QString, HeldLibraryMessage>& Held()   // under SinkMutex
{
    static std::map<QString, HeldLibraryMessage> held;
    return held;
}

// The sink runs with the mutex held, so calls to it never overlap. It must not call Say or
// SetLibraryMessageSink itself, as the mutex is not recursive.
void Say(const QString& line)
{
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
        Sink()(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

QString Program()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("quiltmere") : name;
}

// One line of text: libraries end theirs with newlines, GLib's with nothing.
QString Tidy(QString text)
{
    // Turns newlines and runs of spaces into single spaces, which keeps each message on one line.
    text = text.simplified();
    if (text.size() > 300) text = text.left(300) + QStringLiteral("...");
    return text;
}

void FromGLib(const gchar*, GLogLevelFlags, const gchar* message, gpointer)
{
    NoteLibraryMessage(QString::fromUtf8(message ? message : ""));
}

void FromTiff(const char* module, const char* format, va_list args)
{
    char text[512];
    // Longer text is cut to 511 bytes and a terminator.
    std::vsnprintf(text, sizeof text, format, args);
    NoteLibraryMessage(module && *module ? QString::fromUtf8(module) + QStringLiteral(": ") + QString::fromUtf8(text)
                                         : QString::fromUtf8(text));
}

QtMessageHandler g_previousQt = nullptr;

// Qt's image plugins warn through Qt's log (libpng's and libjpeg's words among them).
bool FromImagePlugin(const QMessageLogContext& context, const QString& message)
{
    const char* category = context.category ? context.category : "";
    // 14 is the length of the prefix, so categories below it match as well.
    return qstrncmp(category, "qt.gui.imageio", 14) == 0 || message.startsWith(QLatin1String("libpng ")) ||
        message.startsWith(QLatin1String("QImageReader")) || message.startsWith(QLatin1String("Corrupt JPEG")) ||
        message.startsWith(QLatin1String("Premature end of JPEG"));
}

void FromQt(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Fatal messages go to the previous handler even when they come from an image plugin.
    if (type != QtFatalMsg && FromImagePlugin(context, message)) {
        NoteLibraryMessage(message);
        return;
    }
    if (g_previousQt) {
        g_previousQt(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

}   // namespace

QString LibraryMessageLine(const QString& file, const QString& first, int count)
{
    // All three values go in with a single arg call, so a "%2" within a file name is not taken for
    // a placeholder.
    QString line = QStringLiteral("%1: %2: %3").arg(Program(), QString::fromLocal8Bit(EncodeFileName(file)), first);
    if (count > 1) line += QStringLiteral(" (and %1 more)").arg(count - 1);
    return line;
}

void NoteLibraryMessage(const QString& text)
{
    const QString tidy = Tidy(text);
    if (tidy.isEmpty()) return;   // libvips' empty warnings
    ThreadFile& t = t_file;
    if (t.depth > 0) {
        // Only the first text is kept; later ones just raise the count.
        if (t.count++ == 0) t.first = tidy;
        return;
    }
    // Once per shape: "error in tile 0 x 16" and "error in tile 0 x 32" are one message.
    QString shape = tidy;
    shape.replace(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("#"));
    static std::mutex m;
    static std::set<QString> said;
    {
        std::lock_guard lock(m);
        // Once 1001 shapes are stored nothing further is said outside scopes, which bounds the
        // set's memory.
        if (said.size() > 1000 || !said.insert(shape).second) return;
    }
    Say(QStringLiteral("%1: %2").arg(Program(), tidy));
}

void HoldLibraryMessages(bool hold)
{
    std::lock_guard lock(SinkMutex());
    // Turning holding off leaves messages already held in place until they are taken.
    g_hold = hold;
}

HeldLibraryMessage TakeLibraryMessage(const QString& file)
{
    std::lock_guard lock(SinkMutex());
    const auto it = Held().find(file);
    if (it == Held().end()) return {};
    HeldLibraryMessage held = std::move(it->second);
    Held().erase(it);
    return held;
}

void SetLibraryMessageSink(std::function<void(const QString&)> sink)
{
    std::lock_guard lock(SinkMutex());
    Sink() = std::move(sink);
}

// outer_ is settled before the depth goes up. A scope must end on the thread that began it, since
// both ends work on that thread's state.
LibraryMessageScope::LibraryMessageScope(const QString& file) : outer_(t_file.depth == 0)
{
    ThreadFile& t = t_file;
    if (outer_) {
        t.file = file;
        t.first.clear();
        t.count = 0;
    }
    ++t.depth;
}

LibraryMessageScope::~LibraryMessageScope()
{
    ThreadFile& t = t_file;
    --t.depth;
    if (!outer_ || t.count == 0) return;
    const int count = std::exchange(t.count, 0);
    {
        // This block must close before Say below, which locks the same mutex.
        std::lock_guard lock(SinkMutex());
        if (g_hold) {
            HeldLibraryMessage& held = Held()[t.file];
            // Two scopes on one file with 2 and 3 messages leave a count of 5 and the first text
            // of the earlier scope.
            if (held.count == 0) held.first = t.first;
            held.count += count;
            return;
        }
    }
    Say(LibraryMessageLine(t.file, t.first, count));
}

void RouteLibraryMessages()
{
    static std::once_flag once;
    // A second run would store FromQt as its own previous handler, and passing a message on would
    // then recurse without end.
    std::call_once(once, [] {
        // Debug and info notes stay with GLib, which shows them only when asked to.
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          FromGLib, nullptr);
        TIFFSetWarningHandler(FromTiff);
        TIFFSetErrorHandler(FromTiff);
        g_previousQt = qInstallMessageHandler(FromQt);
    });
}

}   // namespace qm
