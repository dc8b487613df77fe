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

// The transform for `profile` (an ICC profile; empty: the built-in CMYK one), made on first
// use; null when the profile cannot be used for CMYK (the caller then asks the general
// decoder). Hold it while converting: it stays valid even when the cache lets it go.
std::shared_ptr<void> CmykTransformFor(const QByteArray& profile);

// Converts `count` pixels of 8-bit CMYK (0 = no ink) at `cmyk` to 8-bit RGB at `rgb`. Safe from
// many threads at once with one transform.
void CmykToRgb(const std::shared_ptr<void>& transform, const uint8_t* cmyk, uint8_t* rgb, size_t count);

// How many transforms have been made so far (for tests: one per profile, not per picture).
int CmykTransformsMade();

}   // namespace qm
