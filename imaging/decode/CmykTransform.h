#pragma once
// CMYK pixels to sRGB through a colour transform made once per profile and kept: making one
// from a CMYK profile costs tens of milliseconds, about as much as decoding a cell, while
// applying it to a cell's few hundred thousand pixels costs a few. Keyed by the profile's
// bytes; a file without a profile uses libvips' CMYK profile, as the general decoder does.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qm {

// What a transform gives: 8-bit sRGB (the cells), or 16-bit XYZ as libvips' own CMYK import
// makes it (the general reader, which then takes libvips' way on from XYZ).
enum class CmykTo { Rgb8, Xyz16 };

// The transform for `profile` (an ICC profile; empty: the built-in CMYK one), made on first
// use; null when the profile cannot be used for CMYK (the caller then asks the general
// decoder). Hold it while converting: it stays valid even when the cache lets it go.
std::shared_ptr<void> CmykTransformFor(const QByteArray& profile, CmykTo to = CmykTo::Rgb8);

// Converts `count` pixels of 8-bit CMYK (0 = no ink) at `cmyk` to 8-bit RGB at `rgb`. Safe from
// many threads at once with one transform.
void CmykToRgb(const std::shared_ptr<void>& transform, const uint8_t* cmyk, uint8_t* rgb, size_t count);

// Converts `count` pixels through a CmykTo::Xyz16 transform: lcms' 1.15 fixed-point XYZ (D50),
// three values a pixel.
void CmykToXyz16(const std::shared_ptr<void>& transform, const uint8_t* cmyk, uint16_t* xyz, size_t count);

// How many transforms have been made so far (for tests: one per profile, not per picture).
int CmykTransformsMade();

}   // namespace qm
