// The engraver settings as a user reads them: each key with its value in
// units (250 dpi, 279.4 mm, 25.00 in/s), pen lists by pen name.
#pragma once

#include <string>

#include "settings/laserdevmode.h"

namespace lumeric::app {

// One line per settings key, in the file's key order: the key, then its value
// in words. The form of the file itself is `lumeric settings --raw`.
std::string LabelledSettings(const LASERDEVMODE& dm);

}  // namespace lumeric::app
