#pragma once
// Seconds on a steady clock; tests hand the kit a clock of their own.

#include <chrono>
#include <functional>

using KitClock = std::function<double()>;

inline double kitSteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
