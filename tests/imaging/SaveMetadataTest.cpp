// A save of a file's own picture keeps what the file said about it: EXIF (without its
// thumbnail, orientation 1 since the pixels are upright), XMP, IPTC and the ICC profile.
#include "tests/support/MetadataFixtures.h"

#include "platform/PictureMetadata.h"
#include "platform/PictureOrigin.h"
#include "tests/support/FrontDoor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qmtest;

// Checks the fixture by itself, so that a metadata failure in the later tests points at the save
// and not at an input that never had the field. Orientation 6 matters most here: it makes the
// stored and the upright sizes differ, which the later tests rely on.
TEST(SaveMetadata, TheFixtureCarriesWhatACameraWrites)
{
    TempHome home;
    const CameraJpeg source(home.path() + QStringLiteral("/camera.jpg"));
    const VImage h = Header(source.path);
    EXPECT_TRUE(Field(h, "exif-ifd0-Model").startsWith(QStringLiteral("TestCam")));
    EXPECT_FALSE(Blob(h, "jpeg-thumbnail-data").isEmpty());
    EXPECT_EQ(h.get_int(VIPS_META_ORIENTATION), 6);
    EXPECT_EQ(Blob(h, VIPS_META_IPTC_NAME), IptcBlock());
    EXPECT_EQ(Blob(h, VIPS_META_ICC_NAME), source.icc);
    EXPECT_EQ(qm::IccColourSpace(source.icc), QByteArray("RGB "));
}

TEST(SaveMetadata, TheFilesOwnPictureKeepsItsMetadataInEveryFormatThatHoldsIt)
{
    TempHome home;
    const CameraJpeg source(home.path() + QStringLiteral("/camera.jpg"));
    qm::Bitmap picture = qmtest::ReadPicture(source.path, {}, true).picture;   // as the viewer reads it
    // The stored pixels are 60 wide and orientation 6 is a quarter turn, so an upright read has to
    // swap the sides to 40 x 60. The sizes and the lossless comparison below all build on this,
    // hence the ASSERT.
    ASSERT_EQ(picture.Width(), 40);
    ASSERT_EQ(picture.Height(), 60);

    struct Case {
        const char* ext;
        bool exif, iptc;    // what the format (as libvips writes it) can hold besides XMP and ICC
        bool xmpReadBack;   // libvips 8.14 reads HEIF's XMP back only through other tools
        bool lossless;
    };
    const Case cases[] = {
        {"jpg", true, true, true, false},    {"png", true, false, true, true},  {"webp", true, false, true, false},
        {"avif", true, false, false, false}, {"tif", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const QString target = home.path() + QStringLiteral("/saved.") + QLatin1String(c.ext);
        // Each format saves its own copy through the pointer given to ImageIO, so nothing a save
        // does to its bitmap can reach the next case or the reference compared at the end.
        qm::Bitmap copy = picture;
        qm::ImageIO io(&copy);
        io.SaveToFile(target);
        const VImage h = Header(target);
        EXPECT_EQ(h.width(), 40);
        EXPECT_EQ(Blob(h, VIPS_META_ICC_NAME), source.icc) << "the colours are the profile's";
        if (c.xmpReadBack) {
            EXPECT_TRUE(Blob(h, VIPS_META_XMP_NAME).contains("Harbour at dawn"));
        }
        // The libvips C++ binding throws when a missing field is fetched, so its type is asked
        // first (0 means absent). A file without the field counts as 1, because readers show such
        // a picture as stored.
        const int orientation = h.get_typeof(VIPS_META_ORIENTATION) ? h.get_int(VIPS_META_ORIENTATION) : 1;
        EXPECT_EQ(orientation, 1) << "the pixels are upright";
        EXPECT_TRUE(Blob(h, "jpeg-thumbnail-data").isEmpty()) << "the old thumbnail is gone";
        if (c.exif) {
            EXPECT_TRUE(Field(h, "exif-ifd0-Model").startsWith(QStringLiteral("TestCam")));
            // libvips names EXIF fields by directory: ifd0 is the main image, ifd2 the Exif block
            // and ifd3 GPS. The text it gives goes on after the value with a description of its
            // type and size, so the checks match the beginning instead of the whole string.
            EXPECT_TRUE(Field(h, "exif-ifd2-DateTimeOriginal").startsWith(QStringLiteral("2021:05:06 07:08:09")));
            EXPECT_TRUE(Field(h, "exif-ifd3-GPSLatitude").startsWith(QStringLiteral("51/1 30/1 0/1")));
            EXPECT_TRUE(Field(h, "exif-ifd3-GPSLatitudeRef").startsWith(QStringLiteral("N")));
            EXPECT_TRUE(Field(h, "exif-ifd2-PixelXDimension").startsWith(QStringLiteral("40"))) << "the size written";
        }
        // Where the format (as written) holds no IPTC, none is written: no broken tag.
        EXPECT_EQ(Blob(h, VIPS_META_IPTC_NAME), c.iptc ? IptcBlock() : QByteArray());

        // Read back upright and unchanged in size: the picture looks as it did.
        const qm::Bitmap again = qmtest::ReadPicture(target, {}, true).picture;
        // Had orientation 6 survived next to upright pixels, this read would turn them a second
        // time and give 60 x 40.
        EXPECT_EQ(again.Width(), 40);
        EXPECT_EQ(again.Height(), 60);
        // Exact equality is asked of png and tif alone; the other formats are saved with loss, so
        // for them the size is what can be compared.
        if (c.lossless) {
            EXPECT_EQ(again, picture);
        }
    }
}

// A read into a 10 x 10 box gives a reduced picture with a null origin. The save then has no
// source to take metadata from, so the place, the XMP and the profile must all be missing from the
// new file, though the source has them.
TEST(SaveMetadata, APictureThatIsNotTheFilesCarriesNothingOfIt)
{
    TempHome home;
    const CameraJpeg source(home.path() + QStringLiteral("/camera.jpg"));
    qm::Bitmap small = qmtest::ReadPicture(source.path, QSize(10, 10)).picture;
    ASSERT_FALSE(small.IsEmpty());
    EXPECT_EQ(small.Origin(), nullptr);
    const QString target = home.path() + QStringLiteral("/small.jpg");
    qm::ImageIO io(&small);
    io.SaveToFile(target);
    const VImage h = Header(target);
    EXPECT_TRUE(Field(h, "exif-ifd3-GPSLatitude").isEmpty());
    EXPECT_TRUE(Blob(h, VIPS_META_XMP_NAME).isEmpty());
    EXPECT_TRUE(Blob(h, VIPS_META_ICC_NAME).isEmpty());
}

// The read is made without the upright flag, so the pixels stay 60 wide as stored. The saved file
// must then still say 6: writing 1, as for the upright picture, would leave it lying on its side
// in every viewer.
TEST(SaveMetadata, AnUnturnedDecodeKeepsItsOrientation)
{
    TempHome home;
    const CameraJpeg source(home.path() + QStringLiteral("/camera.jpg"));
    qm::Bitmap asStored = qmtest::ReadPicture(source.path).picture;
    ASSERT_EQ(asStored.Width(), 60);
    const QString target = home.path() + QStringLiteral("/stored.jpg");
    qm::ImageIO io(&asStored);
    io.SaveToFile(target);
    EXPECT_EQ(Header(target).get_int(VIPS_META_ORIENTATION), 6);
}

// A grey picture comes in as three equal bands; its grey profile cannot describe those, so
// the save applies it and writes the sRGB colours the grey looked as.
TEST(SaveMetadata, AGreyProfileIsAppliedNotDropped)
{
    TempHome home;
    // This test calls libvips directly before it reads or saves anything through qm, so the
    // imaging setup has to come first.
    qm::InitImaging();
    const QString source = home.path() + QStringLiteral("/grey.tif");
    const QByteArray profile = LinearGreyProfile();
    // Band 0 of xyz is the column number, so the ramp runs 0, 8, ... 248 and fits 8 bits without
    // clipping. The interpretation marks the single band as grey.
    VImage grey = (VImage::xyz(32, 8)[0] * 8)
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    vips_image_set_blob_copy(grey.get_image(), VIPS_META_ICC_NAME, profile.constData(), size_t(profile.size()));
    grey.tiffsave(source.toUtf8().constData());
    // The expected colours come from libvips's own conversion of the source with its embedded
    // profile, independent of the save under test.
    const VImage looks = Header(source).icc_transform("srgb", VImage::option()->set("embedded", true)->set("depth", 8));

    const qm::Bitmap picture = qmtest::ReadPicture(source).picture;
    // Column 16 holds 16 * 8 = 128, and the read returns just that in all three channels. The
    // profile has therefore not been applied yet, and the conversion checked below is the work of
    // the save.
    ASSERT_EQ(picture.Pixel(16, 0), qRgb(128, 128, 128));
    for (const char* ext : {"png", "tif"}) {
        SCOPED_TRACE(ext);
        const QString target = home.path() + QStringLiteral("/saved.") + QLatin1String(ext);
        qm::Bitmap copy = picture;
        qm::ImageIO io(&copy);
        io.SaveToFile(target);
        const VImage saved = Header(target);
        EXPECT_NE(qm::IccColourSpace(Blob(saved, VIPS_META_ICC_NAME)), QByteArray("GRAY"));
        // These columns hold the greys 0, 40, 128 and 248: both ends of the ramp and two values
        // between, where a wrong tone curve shows.
        for (int x : {0, 5, 16, 31}) {
            SCOPED_TRACE(x);
            const std::vector<double> want = looks.getpoint(x, 0);
            const std::vector<double> got = saved.getpoint(x, 0);
            ASSERT_EQ(got.size(), 3u);
            // Both sides are whole 8-bit values, so a limit of 1.5 lets a rounding difference of 1
            // pass and fails a difference of 2.
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(got[size_t(b)], want[size_t(b)], 1.5);
        }
    }
}
