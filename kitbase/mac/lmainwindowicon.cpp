// The program's icon and its state badge.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lmainwindow.h"
#include "platform/appkit/docktile.h"
#include "platform/coregraphics/bitmapcontext.h"
#include "platform/coregraphics/context.h"
#include "platform/coregraphics/image.h"

namespace {

// The program's own icon; as a state it means no badge.
constexpr int cICON_STD_APP = 300;

// Core Graphics calls this when the last user of the pixel buffer lets go of it, so the memory
// from calloc lives as long as the data provider over it.
void FreePixels(void*, const void* data, size_t)
{
    free(const_cast<void*>(data));
}

// The icon with the badge over its bottom-right quarter, of the tile's size; null when no
// picture could be made.
cg::Image* ComposeBadgedIcon(const LGuiCocoaImage& icon, const LGuiCocoaImage& badge, int w, int h)
{
    // Four bytes per pixel: a 128 by 128 tile takes 512 bytes a row and 65536 in all. calloc
    // leaves the buffer transparent, so parts the icon does not cover stay clear.
    const size_t bytesPerRow = (size_t)w * 4;
    void* pixels = calloc((size_t)h, bytesPerRow);
    if (!pixels)
        return nullptr;
    cg::ColorSpace* space = cg::ColorSpaceCreateDeviceRGB();
    // The context and the image share this layout; if they differed, the image would read alpha
    // and colours from the wrong bytes.
    const uint32_t layout = cg::kImageAlphaPremultipliedFirst | cg::kBitmapByteOrder32Little;
    {
        // Device space: pixels from the bottom left, y growing upwards.
        std::unique_ptr<cg::Context> context =
            cg::BitmapContextCreate(pixels, (size_t)w, (size_t)h, 8, bytesPerRow, space, layout);
        if (!context) {
            // No provider owns the pixels yet, so this path has to free them itself.
            cg::ColorSpaceRelease(space);
            free(pixels);
            return nullptr;
        }
        const float halfWidth = (float)w / 2.0f;
        const float halfHeight = (float)h / 2.0f;
        // The icon goes first because later drawing covers earlier. On a 128 by 128 tile the badge
        // then fills the 64 by 64 square at x 64, y 0.
        icon.Draw(context.get(), cg::MakeRect(0, 0, w, h), cg::Rect{}, 1.0);
        badge.Draw(context.get(), cg::MakeRect(w - halfWidth, 0, halfWidth, halfHeight), cg::Rect{}, 1.0);
    }
    // From here the provider owns the buffer. The image keeps its own hold on it, so the releases
    // below leave the pixels alive until the caller releases the image.
    cg::DataProvider* provider = cg::DataProviderCreateWithData(nullptr, pixels, (size_t)h * bytesPerRow, FreePixels);
    cg::Image* picture = cg::ImageCreate((size_t)w, (size_t)h, 8, 32, bytesPerRow, space, layout, provider, nullptr,
                                         false, 0);
    cg::DataProviderRelease(provider);
    cg::ColorSpaceRelease(space);
    return picture;
}

} // namespace

void LMainWindow::SetIconState(int state)
{
    char text[260];
    snprintf(text, sizeof text, "%d", state);
    SetDockIconBadgeBottomRight(text);
}

// A name without leading digits reads as 0 here and is looked up as a picture. A failure leaves
// the tile as it was and stores nothing, so the next call with that name tries again.
void LMainWindow::SetDockIconBadgeBottomRight(const char* image)
{
    const char* name = image ? image : "";
    LTRACEPF("%s", name);
    if (atoi(name) == cICON_STD_APP) {
        appkit::DockTile::SetContentImage(nullptr);
        return;
    }
    // A badge blinks once a second while recording: each picture is made once.
    static std::map<std::string, LGuiCocoaImage>& made = *new std::map<std::string, LGuiCocoaImage>;
    auto found = made.find(name);
    if (found == made.end()) {
        LGuiCocoaImage badge;
        if (!badge.LoadFromResource(name)) {
            LDEBUGF("%s %s", "Invalid icon:", name);
            return;
        }
        LDebug::Log("ID:", cICON_STD_APP, false);
        LGuiCocoaImage icon;
        if (!icon.LoadFromResourceID(cICON_STD_APP)) {
            LDebug::Log("Invalid icon: cICON_STD_APP", true);
            return;
        }
        // The tile's size is read only when a picture is made; a stored picture keeps that size.
        const appkit::Size tile = appkit::DockTile::GetSize();
        cg::Image* composed = ComposeBadgedIcon(icon, badge, (int)tile.width, (int)tile.height);
        if (!composed) {
            LDEBUGPF("%s", "The badged icon could not be made");
            return;
        }
        LGuiCocoaImage picture;
        picture.CreateFromCGImage(composed, nullptr);
        cg::ImageRelease(composed);
        found = made.emplace(name, picture).first;
    }
    const LGuiCocoaImage& shown = found->second;
    appkit::DockTile::SetContentImage(shown.image);
    appkit::DockTile::Display();
}
