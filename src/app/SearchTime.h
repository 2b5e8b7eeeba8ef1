// The search time as the status bar shows it.
#pragma once

#include <QString>

namespace vellum {

// General number format: at most 7 significant digits, no trailing zeros, no separator when
// whole, decimalPoint as the separator (0, 0.5, 12.34375, 0.3333333, 1.5E-05).
QString FormatSeconds(float seconds, const QString& decimalPoint);

// The same with the user's locale.
QString FormatSeconds(float seconds);

}  // namespace vellum
