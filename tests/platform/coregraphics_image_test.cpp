#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coregraphics/image_p.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/vimage.h"

namespace {

typedef std::array<uint8_t, 4> RGBA;

RGBA PixelOf(const cg::Image* image, size_t x, size_t y)
{
    RGBA p{};
    EXPECT_TRUE(image->GetPixelRGBA(x, y, p.data()));
    return p;
}

int gReleases = 0;
void CountRelease(void*, const void* data, size_t)
{
    gReleases++;
    delete[] static_cast<const uint8_t*>(data);
}

cg::Image* ImageOver(std::vector<uint8_t> bytes, size_t width, size_t height, size_t bitsPerComponent,
                     size_t bitsPerPixel, size_t rowBytes, uint32_t info)
{
    uint8_t* copy = new uint8_t[bytes.size()];
    memcpy(copy, bytes.data(), bytes.size());
    cg::DataProvider* provider = cg::DataProviderCreateWithData(nullptr, copy, bytes.size(), CountRelease);
    cg::Image* image =
        cg::ImageCreate(width, height, bitsPerComponent, bitsPerPixel, rowBytes, nullptr, info, provider, nullptr,
                        false, 0);
    cg::DataProviderRelease(provider);
    return image;
}

} // namespace

TEST(CoreGraphicsImage, BitmapInformationReadsTheBytesItNames)
{
    struct Case {
        size_t bpc, bpp;
        uint32_t info;
        std::vector<uint8_t> bytes; // one pixel
        RGBA expected;
        bool inPlace; // read where the bytes are, without a copy
    };
    const Case cases[] = {
        {8, 32, 0x2004, {10, 20, 30, 40}, {30, 20, 10, 40}, true},   // B G R A
        {8, 32, 0x2006, {10, 20, 30, 40}, {30, 20, 10, 255}, true},  // B G R x
        {8, 32, 0x2002, {10, 20, 30, 255}, {30, 20, 10, 255}, true}, // premultiplied B G R A
        {8, 32, 1, {10, 20, 30, 255}, {10, 20, 30, 255}, true},      // premultiplied R G B A
        {8, 32, 3, {10, 20, 30, 40}, {10, 20, 30, 40}, true},        // R G B A
        {8, 24, 0, {10, 20, 30}, {10, 20, 30, 255}, true},           // R G B
        {8, 32, 0x2005, {40, 10, 20, 30}, {30, 20, 10, 255}, false}, // x B G R
        {8, 32, 5, {10, 20, 30, 40}, {10, 20, 30, 255}, false},      // R G B x
        {8, 32, 6, {40, 10, 20, 30}, {10, 20, 30, 255}, false},      // x R G B
        {8, 32, 4, {40, 10, 20, 30}, {10, 20, 30, 40}, false},       // A R G B
        {5, 16, 6, {0x7C, 0x1F}, {255, 0, 255, 255}, false},         // big-endian x R5 G5 B5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "information " << c.info << ", " << c.bpp << " bits");
        gReleases = 0;
        cg::Image* image = ImageOver(c.bytes, 1, 1, c.bpc, c.bpp, c.bytes.size(), c.info);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(PixelOf(image, 0, 0), c.expected);
        EXPECT_EQ(image->GetBitmapInfo(), c.info);
        // Read in place, the image keeps the provider's bytes until it goes.
        EXPECT_EQ(gReleases, c.inPlace ? 0 : 1);
        cg::ImageRelease(image);
        EXPECT_EQ(gReleases, 1);
    }
}

TEST(CoreGraphicsImage, MeaninglessLayoutsGiveNoImageAndFreeTheData)
{
    struct Case {
        size_t width, height, bpc, bpp, rowBytes, dataSize;
        uint32_t info;
    };
    const Case cases[] = {
        {1, 1, 0, 16, 2, 2, 0},        // no channel width
        {1, 1, 8, 32, 4, 4, 0},        // 32 bits without alpha kind
        {1, 1, 8, 24, 3, 3, 3},        // 24 bits with alpha
        {2, 1, 8, 32, 4, 8, 0x2004},   // rows shorter than their pixels
        {2, 2, 8, 32, 8, 12, 0x2004},  // less data than the rows
        {0, 1, 8, 32, 4, 4, 0x2004},   // no width
        {1, 1, 8, 32, 4, 4, 0x7004},   // unknown byte order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bpp << " bits, info " << c.info);
        gReleases = 0;
        EXPECT_EQ(ImageOver(std::vector<uint8_t>(c.dataSize, 7), c.width, c.height, c.bpc, c.bpp, c.rowBytes, c.info),
                  nullptr);
        EXPECT_EQ(gReleases, 1);
    }
}

TEST(VImage, ReflectionsAndPermutesInPlaceAndCopied)
{
    // 3 x 2 pixels of four bytes, rows padded to 16 bytes; pixel i holds i in each byte.
    auto make = [] {
        std::vector<uint8_t> b(32, 0xEE);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                for (int k = 0; k < 4; k++)
                    b[y * 16 + x * 4 + k] = (uint8_t)(1 + y * 3 + x + 16 * k);
        return b;
    };
    auto labels = [](const std::vector<uint8_t>& b) {
        std::vector<int> l;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                l.push_back(b[y * 16 + x * 4]);
        return l;
    };
    std::vector<uint8_t> src = make();
    std::vector<uint8_t> dst(32, 0);
    vimage::Buffer s{src.data(), 2, 3, 16};
    vimage::Buffer d{dst.data(), 2, 3, 16};
    EXPECT_EQ(vimage::HorizontalReflect_ARGB8888(&s, &d, 0), vimage::kNoError);
    EXPECT_EQ(labels(dst), (std::vector<int>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(vimage::VerticalReflect_ARGB8888(&s, &d, 0), vimage::kNoError);
    EXPECT_EQ(labels(dst), (std::vector<int>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(vimage::HorizontalReflect_ARGB8888(&s, &s, 0), vimage::kNoError);
    EXPECT_EQ(vimage::VerticalReflect_ARGB8888(&s, &s, 0), vimage::kNoError);
    EXPECT_EQ(labels(src), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(src[12], 0xEE) << "padding stays";

    const uint8_t swapRedBlue[4] = {2, 1, 0, 3};
    src = make();
    s.data = src.data();
    EXPECT_EQ(vimage::PermuteChannels_ARGB8888(&s, &s, swapRedBlue, 0), vimage::kNoError);
    EXPECT_EQ((std::vector<uint8_t>(src.begin(), src.begin() + 4)), (std::vector<uint8_t>{33, 17, 1, 49}));

    vimage::Buffer none{nullptr, 2, 3, 16};
    EXPECT_EQ(vimage::HorizontalReflect_ARGB8888(&none, &d, 0), vimage::kNullPointerArgument);
    vimage::Buffer larger{dst.data(), 3, 3, 16};
    EXPECT_EQ(vimage::VerticalReflect_ARGB8888(&s, &larger, 0), vimage::kRoiLargerThanInputBuffer);
}

TEST(VImage, WideningAndImagesThatTakeTheMemoryOver)
{
    const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    uint8_t* wide = static_cast<uint8_t*>(malloc(8));
    vimage::Buffer s{const_cast<uint8_t*>(rgb), 1, 2, 6};
    vimage::Buffer d{wide, 1, 2, 8};
    EXPECT_EQ(vimage::Convert_RGB888toARGB8888(&s, nullptr, 255, &d, false, 0), vimage::kNoError);
    EXPECT_EQ((std::vector<uint8_t>(wide, wide + 8)), (std::vector<uint8_t>{255, 10, 20, 30, 255, 40, 50, 60}));

    // Bytes x B G R as a little-endian word with the last byte skipped.
    vimage::CGImageFormat format;
    format.bitsPerComponent = 8;
    format.bitsPerPixel = 32;
    format.bitmapInfo = cg::kBitmapByteOrder32Little | cg::kImageAlphaNoneSkipLast;
    vimage::Error error = -1;
    cg::Image* image = vimage::CreateCGImageFromBuffer(&d, &format, nullptr, nullptr, vimage::kNoAllocate, &error);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(error, vimage::kNoError);
    EXPECT_EQ(PixelOf(image, 0, 0), (RGBA{30, 20, 10, 255}));
    EXPECT_EQ(PixelOf(image, 1, 0), (RGBA{60, 50, 40, 255}));
    // The image owns the memory now and gives it back with free(): the leak checker sees to it.
    cg::ImageRelease(image);

    // A refusal leaves the memory with the caller.
    uint8_t* kept = static_cast<uint8_t*>(malloc(8));
    memset(kept, 9, 8);
    vimage::Buffer refused{kept, 1, 2, 4};
    EXPECT_EQ(vimage::CreateCGImageFromBuffer(&refused, &format, nullptr, nullptr, vimage::kNoAllocate, &error),
              nullptr);
    EXPECT_EQ(error, vimage::kInvalidParameter);
    EXPECT_EQ(kept[7], 9);
    free(kept);
}
