#pragma once
// Shared pieces of the strip benchmarks: the application on the offscreen platform and a strip
// placed like the window's; the rest comes from the bench kit.
#include "bench/kit/Args.h"
#include "bench/kit/Corpus.h"
#include "bench/kit/EventLoop.h"
#include "bench/kit/Figures.h"
#include "bench/kit/Shell.h"
#include "platform/ImageIO.h"
#include "platform/PictureFormats.h"
#include "widgets/ThumbStrip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace stripbench {

inline std::unique_ptr<QApplication> StartApp(int& argc, char** argv)
{
    benchkit::UseOffscreenUnlessSet();
    auto app = std::make_unique<QApplication>(argc, argv);
    qm::InitImaging();
    qm::RegisterPictureFormats();
    return app;
}

// The strip as the window has it: 175 pixels wide, no frame, shown.
inline std::unique_ptr<qm::ThumbStrip> MakeStrip(int height)
{
    auto strip = std::make_unique<qm::ThumbStrip>();
    strip->setFrameShape(QFrame::NoFrame);
    strip->resize(175, height);
    strip->show();
    return strip;
}

using benchkit::ArgInt;
using benchkit::Median;
using benchkit::ShellQuote;
using benchkit::Spin;
using benchkit::TimeShell;
using benchkit::WarmFolder;

}   // namespace stripbench
