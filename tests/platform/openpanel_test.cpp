#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "mac/lwindowtestsupport.h"
#include "platform/appkit/openpanel.h"
#include "platform/corefoundation/runloop.h"
#include "support/scratchfiles.h"
#include "support/ui.h"

namespace {

using PlatformOpenPanelTest = WindowTest;

// Runs the panel for real; once it is up, the user acts on the dialog on screen.
long RunWithUser(appkit::OpenPanel& panel, std::function<void(QFileDialog& dialog)> user)
{
    cf::RunLoop::Post([user] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no open panel is up";
            return;
        }
        user(*dialog);
    });
    return appkit::RunModal(panel);
}

} // namespace

// A folder chooser shows its title, its button text and its first folder, offers folders only and
// a new-folder button, and gives back the folder the user chose.
TEST_F(PlatformOpenPanelTest, AFolderChooserGivesBackTheChosenFolder)
{
    std::string start = MakeScratchFolder("panel");
    std::string chosen = start + "/Grabaciones nuevas";
    ASSERT_EQ(mkdir(chosen.c_str(), 0700), 0);
    appkit::OpenPanel panel;
    panel.title = "Seleccione la carpeta";
    panel.prompt = "Elegir";
    panel.directory = start;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    long response = RunWithUser(panel, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Seleccione la carpeta");
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept).toStdString(), "Elegir");
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), start);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        EXPECT_FALSE(dialog.testOption(QFileDialog::ReadOnly));
        EXPECT_TRUE(dialog.isModal());
        dialog.selectFile(QString::fromStdString(chosen));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(response, appkit::kModalResponseOK);
    EXPECT_EQ(panel.path, chosen);
}

TEST_F(PlatformOpenPanelTest, ACancelledPanelGivesNoPath)
{
    appkit::OpenPanel panel;
    panel.directory = MakeScratchFolder("panel");
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    long response = RunWithUser(panel, [](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(response, appkit::kModalResponseCancel);
    EXPECT_TRUE(panel.path.empty());
}
