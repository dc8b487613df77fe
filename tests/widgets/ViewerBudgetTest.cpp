// The picture the viewer shows counts in the decode budget while it is shown.
#include "platform/DecodeBudget.h"
#include "widgets/ImageView.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Follows one viewer through large, larger, small and again large bitmaps, comparing the budget's
// held bytes after each change is announced.
constexpr int64_t MB = int64_t(1) << 20;

TEST(ViewerBudgetTest, TheViewerHoldsALargePictureItShows)
{
    DecodeBudget budget(256 * MB);
    ScopedProcessBudget scope(budget);
    {
        ImageView view;
        view.IEBitmap().Allocate(4000, 3000);
        view.ImageChanged();
        EXPECT_EQ(budget.Held(), int64_t(view.IEBitmap().ByteSize()));
        view.IEBitmap().Allocate(6000, 4000);
        view.Update();
        EXPECT_EQ(budget.Held(), int64_t(view.IEBitmap().ByteSize())) << "the hold follows the picture";
        view.IEBitmap().Allocate(640, 480);
        view.ImageChanged();
        EXPECT_EQ(budget.Held(), 0) << "a small picture is not held";
        // Made large again so that the viewer closes while it has a hold to give back; after the
        // small picture the final zero would prove nothing.
        view.IEBitmap().Allocate(4000, 3000);
        view.ImageChanged();
    }
    EXPECT_EQ(budget.Held(), 0) << "a closed viewer holds nothing";
}

}   // namespace
