#pragma once
// What a picture's EXIF block says of the camera and the exposure, and the caption lines made
// of it. A field the block lacks stays empty (or 0) and is left out of its line.
#include <QByteArray>
#include <QString>

namespace qm::sheet {

struct CameraFacts {
    QString make;
    QString model;
    QString lens;
    double exposureSeconds = 0;
    double fNumber = 0;
    int iso = 0;
    double focalMm = 0;
};

// `exif`: the block as JPEG files carry it ("Exif\0\0" and a TIFF header). Never throws; a
// block that does not parse gives empty facts.
CameraFacts ReadCameraFacts(const QByteArray& exif);

// "Canon EOS 5D" (the make left out when the model already starts with it).
QString CameraLine(const CameraFacts& f);
QString LensLine(const CameraFacts& f);
// "1/250 s, f/8, ISO 200, 35 mm", each part only when known.
QString ExposureLine(const CameraFacts& f);

}   // namespace qm::sheet
