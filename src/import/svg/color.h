// CSS colours.
#pragma once

#include <string>

#include "platform/win16/types.h"

namespace lumeric::import::svg {

// A CSS colour: named, system, hexadecimal (3, 4, 6 or 8 digits), rgb(),
// rgba(), hsl(), hsla() or transparent; alpha multiplies opacity.
bool ParseColor(const std::string& text, win16::COLORREF& out, double& alpha);

// A colour seen through an opacity, on the white of the material.
win16::COLORREF OnWhite(win16::COLORREF c, double a);

}  // namespace lumeric::import::svg
