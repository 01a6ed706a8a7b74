// CSS colours.
#pragma once

#include <string>

#include "platform/win16/types.h"

namespace lumeric::import::svg {

// A CSS colour; alpha (rgba) multiplies opacity.
bool ParseColor(const std::string& text, win16::COLORREF& out, double& alpha);

// A colour seen through an opacity, on the white of the material.
win16::COLORREF OnWhite(win16::COLORREF c, double a);

}  // namespace lumeric::import::svg
