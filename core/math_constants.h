// Mathematical constants (std::numbers is C++20 and M_PI is not standard C++).
#pragma once

namespace ifx {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPiF = static_cast<float>(kPi);

} // namespace ifx
