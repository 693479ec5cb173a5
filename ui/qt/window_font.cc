// WindowFont: the windows' font and its stand-ins.
#include "ui/qt/window_font.h"

#include <QString>
#include <QStringList>

namespace {

const char kFamily[] = "MS Sans Serif";

// Families that fit the texts into the controls' sizes, nearest in width
// first: the original family is narrow, and wider ones clip the labels.
void RegisterStandIns() {
  static const bool registered = [] {
    QFont::insertSubstitutions(
        QString::fromLatin1(kFamily),
        {QStringLiteral("Microsoft Sans Serif"),
         QStringLiteral("Liberation Sans Narrow"),
         QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Arial"),
         QStringLiteral("Liberation Sans"),
         QStringLiteral("DejaVu Sans Condensed")});
    return true;
  }();
  (void)registered;
}

}  // namespace

QFont WindowFont() {
  RegisterStandIns();
  QFont font(QString::fromLatin1(kFamily));
  // Character height 11 pixels, which is 8 points at 96 dots per inch,
  // whatever the display's own resolution.
  font.setPixelSize(11);
  return font;
}
