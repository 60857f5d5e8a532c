#include "PlayTime.h"

#include <cstdio>

namespace playback {

std::string ClockText(std::int64_t ms) {
  if (ms < 0) return {};
  const std::int64_t seconds = ms / 1000;
  char text[32];
  if (seconds < 3600)
    std::snprintf(text, sizeof text, "%d:%02d", int(seconds / 60), int(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  int(seconds / 60 % 60), int(seconds % 60));
  return text;
}

std::string SongTimeText(std::int64_t heardMs, std::int64_t lengthMs) {
  const std::string heard = ClockText(heardMs < 0 ? 0 : heardMs);
  return lengthMs < 0 ? heard : heard + " / " + ClockText(lengthMs);
}

std::string ListPlaceText(std::int64_t row, std::int64_t rows, std::int64_t listMs) {
  std::string text = std::to_string(row) + " / " + std::to_string(rows);
  if (listMs >= 0) text += " \u00b7 " + ClockText(listMs);
  return text;
}

}  // namespace playback
