// Formatting of the search time.
#include "app/SearchTime.h"

#include <QLocale>
#include <charconv>

namespace vellum {

QString FormatSeconds(float seconds, const QString& decimalPoint) {
  char buffer[32];
  // to_chars ignores the C locale, so the separator is always "." until replaced below.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, 7);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer).toUpper();
  text.replace(QLatin1Char('.'), decimalPoint);
  return text;
}

QString FormatSeconds(float seconds) {
  return FormatSeconds(seconds, QLocale::system().decimalPoint());
}

}  // namespace vellum
