/*
 * Draws the program's icon from a table of rounded rectangles and installs it in the user's icon
 * theme. APPICON_Draw paints one size; APPICON_Icon and APPICON_Install both run it over
 * ICON_SIZES, the latter adding the SVG resource.
 */
#include "appicon.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include "log.h"

namespace {

// The SVG's shapes in its 256-unit square: rectangle, corner radius, colour.
struct Shape {
    int x, y, w, h, radius;
    QRgb colour;
};
constexpr Shape SHAPES[] = {
    {8, 8, 240, 240, 36, 0x1c2030},  {24, 148, 208, 16, 0, 0xe04020}, {24, 168, 208, 16, 0, 0xe8a020},
    {24, 188, 208, 16, 0, 0x40b040}, {24, 208, 208, 16, 0, 0x3070e0}, {56, 40, 144, 28, 0, 0xf0f0f0},
    {114, 40, 28, 96, 0, 0xf0f0f0},
};
constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

} // namespace

QImage APPICON_Draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 64 the factor is 0.25, so the 240-unit square becomes 60 pixels.
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    for (const Shape &s : SHAPES) {
        // QColor ignores the absent alpha byte and paints opaque.
        p.setBrush(QColor(s.colour));
        p.drawRoundedRect(QRectF(s.x, s.y, s.w, s.h), s.radius, s.radius);
    }
    return image;
}

QIcon APPICON_Icon()
{
    QIcon icon;
    for (int size : ICON_SIZES)
        icon.addPixmap(QPixmap::fromImage(APPICON_Draw(size)));
    return icon;
}

bool APPICON_Install(const std::string &dataHome)
{
    const QString base = QString::fromStdString(dataHome) + "/icons/hicolor";
    bool ok = true;
    for (int size : ICON_SIZES) {
        const QString dir = QString("%1/%2x%2/apps").arg(base).arg(size);
        // With ok tested last, a failed size does not keep the later ones from being written.
        ok = QDir().mkpath(dir) && APPICON_Draw(size).save(dir + "/tandivo.png") && ok;
    }
    const QString scalable = base + "/scalable/apps";
    // QFile::copy does not overwrite, so an earlier SVG has to go first.
    QFile::remove(scalable + "/tandivo.svg");
    ok = QDir().mkpath(scalable) && QFile::copy(":/icon/tandivo.svg", scalable + "/tandivo.svg") && ok;
    if (!ok)
        Log_Print("The icon could not be installed in %s", base.toUtf8().constData());
    return ok;
}
