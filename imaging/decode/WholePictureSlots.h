#pragma once
// A share of the decode threads for the readers that hold a whole picture, its planes and its
// RGB copy while they decode (libheif): at most a few of them run at once, so that a folder of
// phone photos costs a few decodes' memory instead of one per core. The decode budget still
// admits each one; this bounds how many hold their pictures together.
namespace qm {

// Holds one of the slots while it lives; waits for one when all are taken. A thread that holds
// one already is not made to wait again (it would wait for itself).
class WholePictureSlot {
public:
    WholePictureSlot();
    ~WholePictureSlot();
    WholePictureSlot(const WholePictureSlot&) = delete;
    WholePictureSlot& operator=(const WholePictureSlot&) = delete;

private:
    bool held_ = false;
};

// How many run at once for a machine of `cores`; pure.
int WholePictureSlotsFor(int cores);

// The process's figure, and how many hold a slot now (for tests).
int WholePictureSlots();
int WholePictureSlotsInUse();

}   // namespace qm
