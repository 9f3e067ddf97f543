#pragma once
#include <cstdint>
#include <functional>

namespace ui {

// The program's callback shape, two 64-bit values in and one out, as the ribbon edits and
// combos and the location-node list call their owners. Whoever hands one over keeps what
// it captures alive for as long as the callback is installed.
using Callback = std::function<int64_t(int64_t, int64_t)>;

} // namespace ui
