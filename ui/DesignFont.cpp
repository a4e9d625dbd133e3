/*
 * Finds the design font family once and caches it: an installed family of that name, or else the
 * first family registered from the listed font files. designFont falls back to the application's
 * font when neither is found, and designFontAvailable reports which case holds.
 */
#include "DesignFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace {

const char *const kFamily = "Tahoma";
const char *const kFontFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf", // bold: the frames' titles
};

QString loadFamily()
{
    if (QFontDatabase::families().contains(QLatin1String(kFamily)))
        return QLatin1String(kFamily);
    QString family;
    for (const char *path : kFontFiles) {
        const int id = QFontDatabase::addApplicationFont(QLatin1String(path));
        // Both files are registered even after a family is found, so the bold face is loaded too;
        // only the first file that yields a family names it.
        if (id >= 0 && family.isEmpty()) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                family = families.first();
        }
    }
    return family;
}

const QString &family()
{
    // loadFamily runs only on the first call; an empty result is kept as well, so a missing font
    // is not searched for again.
    static const QString loaded = loadFamily();
    return loaded;
}

} // namespace

QFont designFont(int pixelSize)
{
    // With no family found, the application font keeps its own family and only its pixel size
    // changes.
    QFont font = family().isEmpty() ? QApplication::font() : QFont(family());
    font.setPixelSize(pixelSize);
    return font;
}

bool designFontAvailable()
{
    return !family().isEmpty();
}
