#pragma once
// What the picture libraries say (libvips and the codecs it runs through GLib's log, libtiff,
// Qt's image plugins) goes through here, not straight to standard error. While a thread reads a
// file inside a LibraryMessageScope, whatever is said is kept and, when the scope ends, said in
// one line naming the file: a hostile folder gives one line a file, not dozens of warnings.
// Said outside any scope, each distinct message is said once per process.
#include <QString>
#include <functional>

namespace qm {

// Installs the handlers (GLib's "VIPS" domain, libtiff's warning and error handlers, Qt's
// message handler for its image plugins, chained to the one before). Once; any thread.
void RouteLibraryMessages();

class LibraryMessageScope {
public:
    explicit LibraryMessageScope(const QString& file);
    // Says the one line, when anything was said. An inner scope on the same thread adds to the
    // outer one (a decoder falling back to another reads the same file).
    ~LibraryMessageScope();
    LibraryMessageScope(const LibraryMessageScope&) = delete;
    LibraryMessageScope& operator=(const LibraryMessageScope&) = delete;

private:
    bool outer_;
};

// Takes one library message: kept for the thread's file, or said once when there is none.
void NoteLibraryMessage(const QString& text);
// A program that reports each file itself holds the lines instead: each scope's messages are
// kept for its file (added up over scopes) until taken.
void HoldLibraryMessages(bool hold);
struct HeldLibraryMessage {
    QString first;   // the first message said about the file
    int count = 0;   // how many were said; 0: none
};
HeldLibraryMessage TakeLibraryMessage(const QString& file);

// Where the lines go (standard error unless set; tests). Null: back to standard error.
void SetLibraryMessageSink(std::function<void(const QString& line)> sink);
// The line said for `file` with `count` messages, the first being `first`.
QString LibraryMessageLine(const QString& file, const QString& first, int count);

}   // namespace qm
