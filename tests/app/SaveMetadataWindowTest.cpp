// Saving a camera photo from the window keeps what the camera wrote, over the file and beside it.
#include "tests/support/MetadataFixtures.h"

#include "tests/app/PictureWindow.h"

using namespace qmtest;

// The photo is enhanced, saved as a WebP copy, then selected again and saved over itself. Both
// files are read back through their headers and held to the same checks.
TEST(SaveMetadataWindow, SaveAndSaveAsOfTheFullPictureKeepTheCamerasMetadata)
{
    PictureWindow w;
    const CameraJpeg camera(w.folder + QStringLiteral("/camera.jpg"));
    w.dialogs.folderAnswers.push_back(w.folder);
    w.form->Folder2Click();
    int index = -1;
    // Found by path, so the test does not depend on the strip's order; -1 means the photo was not
    // listed.
    for (int i = 0; i < w.form->ImageEnMView1->ImageCount(); ++i)
        if (w.form->ImageEnMView1->ImageFileName(i) == camera.path) index = i;
    ASSERT_GE(index, 0);
    w.select(index);   // Thumbnail unchecked: the viewer holds the photo itself
    w.form->AutoEnhance2Click();

    const QString beside = w.folder + QStringLiteral("/camera copy.webp");
    w.dialogs.saveAnswers.push_back(beside);
    w.run(&TForm1::SaveAs2Click);
    // Save As leaves AFilename on the copy. Naming the photo again and reselecting it makes Save
    // write to the original.
    w.form->AFilename = camera.path;
    w.select(index);
    w.run(&TForm1::Save2Click);
    ASSERT_TRUE(w.dialogs.errors.empty()) << w.dialogs.errors[0].toStdString();
    EXPECT_EQ(w.dialogs.saveRequests.size(), 1u) << "Save wrote over the photo without asking";

    for (const QString& saved : {camera.path, beside}) {
        SCOPED_TRACE(saved.toStdString());
        const VImage h = Header(saved);
        EXPECT_EQ(h.width(), 40) << "upright";
        // libvips appends a description to the value of an EXIF field, hence startsWith.
        EXPECT_TRUE(Field(h, "exif-ifd2-DateTimeOriginal").startsWith(QStringLiteral("2021:05:06 07:08:09")));
        EXPECT_TRUE(Field(h, "exif-ifd0-Model").startsWith(QStringLiteral("TestCam")));
        EXPECT_TRUE(Field(h, "exif-ifd3-GPSLatitude").startsWith(QStringLiteral("51/1 30/1 0/1")));
        EXPECT_TRUE(Blob(h, VIPS_META_XMP_NAME).contains("Harbour at dawn"));
        EXPECT_EQ(Blob(h, VIPS_META_ICC_NAME), camera.icc);
        // The pixels are already upright, so any other orientation value would turn the picture
        // twice.
        EXPECT_EQ(h.get_typeof(VIPS_META_ORIENTATION) ? h.get_int(VIPS_META_ORIENTATION) : 1, 1);
        EXPECT_TRUE(Blob(h, "jpeg-thumbnail-data").isEmpty());
    }
    // Checked only for the JPEG written over.
    EXPECT_EQ(Blob(Header(camera.path), VIPS_META_IPTC_NAME), IptcBlock());
}
