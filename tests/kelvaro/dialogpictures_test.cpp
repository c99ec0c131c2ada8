// The open-URL, MP3 and WAV dialogs as a person sees them: every text shows whole in the
// program's font, and on an X server with a window manager (Xvfb, openbox) the server's pixels of
// each dialog are what the dialog draws; the pictures are kept for a person to look at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <QImage>

#include "kitbase/mac/lusersettings.h"
#include "launchdialog.h"
#include "lmp3encodedlg.h"
#include "lwaveencodedlg.h"
#include "lxa/mac/dlglaunch.h"
#include "mac/lwindowtestsupport.h"
#include "modaldialog.h"
#include "platform/appkit/windowpicture.h"
#include "support/childprocess.h"
#include "support/onscreen.h"
#include "support/scratchfiles.h"

namespace {

bool OnAnXServer()
{
    const char* platform = getenv("QT_QPA_PLATFORM");
    return platform && std::string(platform).rfind("xcb", 0) == 0;
}

bool OneColour(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

const std::string kPictures = KELVARO_BINARY_DIR "/artifacts/dialog-pictures";

// The dialog up: its texts are whole; on an X server its two pictures are written and compared.
void Look(LWindow& dialog, const std::string& name, int width, int height)
{
    ASSERT_TRUE(ui::WaitExposed(*dialog.wndw));
    ui::RunPending();
    EXPECT_THAT(ui::TextsCut(*dialog.hwndDlg), testing::IsEmpty());
    const ui::Picture drawn = ui::GrabView(*dialog.hwndDlg);
    const int scale = (int)dialog.GetBackingScaleFactor();
    EXPECT_EQ(drawn.width, width * scale);
    EXPECT_EQ(drawn.height, height * scale);
    if (!OnAnXServer())
        return;
    appkit::WindowPicturesPrepare();
    ui::RunPending();
    std::filesystem::create_directories(kPictures);
    const std::string base = kPictures + "/" + name;
    std::string why;
    ASSERT_TRUE(appkit::WindowPicturesSave(*dialog.wndw, base + "-screen.png", base + "-drawn.png", why)) << why;
    QImage screen(QString::fromStdString(base + "-screen.png"));
    QImage own(QString::fromStdString(base + "-drawn.png"));
    ASSERT_FALSE(screen.isNull());
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(screen.size(), own.size());
    EXPECT_TRUE(screen.convertToFormat(QImage::Format_RGB32) == own.convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(OneColour(screen));
}

class DialogPicturesTest : public WindowTest {};

} // namespace

TEST_F(DialogPicturesTest, TheThreeDialogsShowEveryTextWhole)
{
    LUserSettingDeleteSection("RecentURL");
    LUserSettingSetString("RecentURL", "Count", "1");
    LUserSettingSetString("RecentURL", "Item 1", "radio.example.org/live");
    char url[LSTR] = "";
    LaunchDialog launch(url, "Introduzca la dirección URL de la secuencia...", "RecentURL");
    RunModalDialog<LaunchDialog>([&] { return launch.Open(nullptr, kOpenGenDataLAUNCH); },
                                 [&](LaunchDialog& dialog) { Look(dialog, "open-url", 480, 93); });

    LMp3EncodeSettings settings;
    RunModalDialog<LMP3EncodeDlg>([&] { return LMp3EncodeSettingsDialog(settings, nullptr); },
                                  [&](LMP3EncodeDlg& dialog) { Look(dialog, "mp3-encoder", 560, 385); });

    LWaveFileFormat format;
    LWaveEncodeDlg wave(0, 0, true);
    RunModalDialog<LWaveEncodeDlg>([&] { return wave.Open(nullptr, format); },
                                   [&](LWaveEncodeDlg& dialog) { Look(dialog, "wav-format", 560, 211); });
}

// The same on an X server of its own with a window manager, where the pictures are written.
TEST(DialogPicturesOnScreen, TheThreeDialogsOnAnXServer)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("DialogPicturesTest.TheThreeDialogsShowEveryTextWhole");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
    for (const char* name : {"open-url", "mp3-encoder", "wav-format"})
        EXPECT_TRUE(PathExists(kPictures + "/" + name + "-screen.png")) << name;
}
