#pragma once
// The whole of quiltmere-sheet but the process around it: parse, collect, plan, render, write.
// Needs a QGuiApplication (fonts); prints errors, and the progress bar when `err` is a terminal.
#include <QStringList>
#include <cstdio>

namespace qm::sheet {

enum ExitCode : int {
    kExitOk = 0,           // every picture made it
    kExitUnreadable = 1,   // the sheet was written, but some pictures could not be read
    kExitUsage = 2,        // nothing was done: a usage error or a refusal
    kExitFailed = 3,       // the sheet could not be written
};

int RunSheetTool(const QStringList& args, std::FILE* out, std::FILE* err);

}   // namespace qm::sheet
