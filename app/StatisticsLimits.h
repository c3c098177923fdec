// The categories a statistical evaluation window is made for, shared by the window and the
// session reader that refuses a saved window holding more.
#pragma once

namespace Tervane3 {

// Each category is a panel of widgets, and the comparison tests every pair of them.
inline constexpr int kMaxStatisticsCategories = 100;

} // namespace Tervane3
