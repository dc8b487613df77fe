#pragma once
// Background threads run below the UI thread's priority, so that a window stays responsive
// while every core decodes (and while other programs keep them busy). Each call lowers the
// calling thread only; the threads it starts later inherit that.

namespace qm {

// For long CPU-bound work (cells, thumbnails, a run's canvas): the batch scheduling class,
// which never preempts others on waking, at a nice value 5 above the process's. (10 above
// kept the window no more responsive beside 15 busy programs, and made a run twice as slow.)
void RunAsBackground();

// The nice value 5 above `processNice`, kept within the range the kernel takes (-20..19).
int BackgroundNice(int processNice);

}   // namespace qm
