#pragma once
// The whole of quiltmere-sheet but the process around it: parse, collect, plan, render, write.
// Needs a QGuiApplication (fonts); prints errors, and the progress bar when `err` is a terminal.
#include "tools/sheet/SheetOptions.h"

#include <QStringList>
#include <cstdio>

namespace qm::sheet {

// What the process's exit status tells a script or a scheduler.
enum ExitCode : int {
    kExitOk = 0,           // the sheet was written (or was up to date), every input read
    kExitUnreadable = 1,   // the sheet was written, but some inputs could not be read
    kExitUsage = 2,        // nothing was done: a usage error or a refusal
    kExitFailed = 3,       // the sheet could not be written
    kExitNothing = 4,      // no picture to make a sheet of: nothing was written
};

// `in` is read for "--files-from -".
int RunSheetTool(const QStringList& args, std::FILE* out, std::FILE* err, std::FILE* in = stdin);

// The window's way in: the sheet of `files` (in this order; no folder is listed) at `options`
// (their inputs and file lists are ignored), written to options.output. Errors go to `err`;
// nothing is shown on a terminal.
int MakeSheetOf(const QStringList& files, const SheetOptions& options, std::FILE* err);

}   // namespace qm::sheet
