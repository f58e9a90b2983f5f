#include "appicon.h"

#include <QPixmap>

#include "fileassoc.h"

extern const unsigned char tandivo_icon_svg[];
extern const unsigned long tandivo_icon_svg_size;
#ifdef TANDIVO_ICON_PNGS
#define ICON_PNG(n) extern const unsigned char tandivo_icon_##n[]; extern const unsigned long tandivo_icon_##n##_size;
ICON_PNG(16) ICON_PNG(32) ICON_PNG(48) ICON_PNG(64) ICON_PNG(128) ICON_PNG(256)
#undef ICON_PNG
#endif

namespace {

struct Png {
    int size;
    const unsigned char *data;
    unsigned long length;
};

#ifdef TANDIVO_ICON_PNGS
#define ICON_ROW(n) {n, tandivo_icon_##n, tandivo_icon_##n##_size}
const Png PNGS[] = {ICON_ROW(16), ICON_ROW(32), ICON_ROW(48), ICON_ROW(64), ICON_ROW(128), ICON_ROW(256)};
#undef ICON_ROW
#else
// Without a converter at build time there are no PNGs; Qt here reads no SVG.
const Png PNGS[] = {{0, nullptr, 0}};
#endif

} // namespace

QIcon APP_Icon()
{
    QIcon icon;
    for (const Png &p : PNGS) {
        QPixmap pixmap;
        if (p.data && pixmap.loadFromData(p.data, static_cast<uint>(p.length), "PNG"))
            icon.addPixmap(pixmap);
    }
    return icon;
}

void APP_InstallIconFiles()
{
    FA_iconFiles.clear();
    FA_iconFiles.push_back({"hicolor/scalable/apps/tandivo.svg",
                            std::string(reinterpret_cast<const char *>(tandivo_icon_svg), tandivo_icon_svg_size)});
    for (const Png &p : PNGS)
        if (p.data)
            FA_iconFiles.push_back({"hicolor/" + std::to_string(p.size) + "x" + std::to_string(p.size) + "/apps/tandivo.png",
                                    std::string(reinterpret_cast<const char *>(p.data), p.length)});
}
