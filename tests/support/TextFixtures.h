// Texts that tests of UTF-8 handling share.
#pragma once

#include <string>

namespace fixtures {

// é in UTF-8: two bytes, one character.
inline const std::string e_acute = "\xC3\xA9";

}  // namespace fixtures
