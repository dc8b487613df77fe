/*
 * Counts the slots in use under one mutex and makes a constructor wait on a condition variable
 * until one is free. A per-thread flag lets nested holders through without counting them, so a
 * slot has to be destroyed on the thread that made it.
 */
#include "imaging/decode/WholePictureSlots.h"

#include "platform/Cores.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace qm {

namespace {

std::mutex g_mutex;
std::condition_variable g_freed;
int g_inUse = 0;
thread_local bool t_holding = false;

}   // namespace

// A quarter of the cores, kept within 1 to 4: 2 cores give 1, 12 give 3 and 32 give 4.
int WholePictureSlotsFor(int cores) { return std::clamp(cores / 4, 1, 4); }

int WholePictureSlots()
{
    static const int slots = WholePictureSlotsFor(UsableCores());
    return slots;
}

int WholePictureSlotsInUse()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_inUse;
}

WholePictureSlot::WholePictureSlot()
{
    // held_ stays false here, so the nested object's destructor gives nothing back and the outer
    // one keeps the slot.
    if (t_holding) return;
    std::unique_lock<std::mutex> lock(g_mutex);
    g_freed.wait(lock, [] { return g_inUse < WholePictureSlots(); });
    ++g_inUse;
    held_ = true;
    t_holding = true;
}

WholePictureSlot::~WholePictureSlot()
{
    if (!held_) return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        --g_inUse;
    }
    t_holding = false;
    g_freed.notify_one();
}

}   // namespace qm
