#pragma once

// A test waits for the program's own bound plus this margin. On two cores kept at load 4 a
// process may wait seconds for its turn; past the margin, something is wrong.
inline constexpr int LoadMarginMs = 4000;
