#ifndef BANDTILE_USAGE_TEXT_HPP
#define BANDTILE_USAGE_TEXT_HPP

namespace bandtile {

/* bandtile's only help, shown by every gateway: 51 lines, no '%'. */
const char* usageText();

}  // namespace bandtile

#endif
