// WindowFont: the windows' font and its stand-ins.
#include "ui/window_font.h"

#include <QString>
#include <QStringList>

namespace {

const char kFamily[] = "MS Sans Serif";

// Families with about the same widths, nearest first.
void RegisterStandIns() {
  static const bool registered = [] {
    QFont::insertSubstitutions(
        QString::fromLatin1(kFamily),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
         QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
         QStringLiteral("DejaVu Sans Condensed")});
    return true;
  }();
  (void)registered;
}

}  // namespace

QFont WindowFont() {
  RegisterStandIns();
  QFont font(QString::fromLatin1(kFamily));
  font.setPointSize(8);
  return font;
}
