// The program's icon: the window's, and the files written with the desktop
// entries that name it.
#include <gtest/gtest.h>

#include <QImage>
#include <QMainWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "appicon.h"
#include "fileassoc.h"
#include "testsupport.h"

namespace {

// Returns the whole file as text. A file that cannot be opened gives an empty string, so the
// comparisons in the tests fail instead of the read throwing.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(AppIcon, TheWindowHasEverySizeDrawnFromTheSvg)
{
    QMainWindow window;
    window.setWindowIcon(APP_Icon());
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (int size : {16, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    const QImage image = window.windowIcon().pixmap(64, 64).toImage();
    // Stops the test on a wrong size, because the pixel reads below need an image that reaches at
    // least (32, 32).
    ASSERT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corners are see-through";
    EXPECT_EQ(qAlpha(image.pixel(32, 32)), 255);
}

TEST(AppIcon, WrittenWithTheDesktopEntriesThatNameIt)
{
    namespace fs = std::filesystem;
    const std::string dir = testsupport::TempDir();
    // Points the data folder into the temporary one, so the user's own icons and desktop entries
    // stay untouched.
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    FA_commandHook = nullptr;
    // Called once. The launcher check below moves to another data folder without calling it again
    // and still finds an icon there.
    APP_InstallIconFiles();
    ASSERT_TRUE(RegisterFileTypes(FA_ALL, "/opt/tandivo/tandivo"));
    const std::string icons = dir + "/data/icons/hicolor/";
    // rfind with position 0 can match only at the start, so 0 means the file begins with the XML
    // declaration.
    EXPECT_EQ(readAll(icons + "scalable/apps/tandivo.svg").rfind("<?xml", 0), 0u);
    for (int size : {16, 48, 256}) {
        const std::string s = std::to_string(size);
        QImage png(QString::fromStdString(icons + s + "x" + s + "/apps/tandivo.png"));
        EXPECT_EQ(png.size(), QSize(size, size)) << size;
    }
    // The newlines on both sides make this match a whole line, so a longer icon name would not
    // pass.
    EXPECT_NE(readAll(dir + "/data/applications/tandivo-atari8-dsk.desktop").find("\nIcon=tandivo\n"), std::string::npos);

    // The launcher too, in a fresh data folder.
    setenv("XDG_DATA_HOME", (dir + "/other").c_str(), 1);
    ASSERT_TRUE(FA_WriteLauncher(dir + "/other/applications/tandivo.desktop", "/opt/tandivo/tandivo"));
    EXPECT_TRUE(fs::exists(dir + "/other/icons/hicolor/32x32/apps/tandivo.png"));

    // A data folder that cannot take the icons is a failed registration.
    std::ofstream(dir + "/blocked") << "a file where the folder would be";
    setenv("XDG_DATA_HOME", (dir + "/blocked").c_str(), 1);
    EXPECT_FALSE(RegisterFileTypes(FA_ALL, "/opt/tandivo/tandivo"));
    setenv("XDG_DATA_HOME", "", 1);
    // The list is global and would otherwise carry over into later tests of the same process.
    FA_iconFiles.clear();
    fs::remove_all(dir);
}
