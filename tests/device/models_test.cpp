// The table of named device models.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "models.h"
#include "pphost.h"
#include "pphw.h"

namespace {

std::string Lower(std::string text) {
    // std::tolower is defined only for EOF and values that fit unsigned char, so the lambda's
    // parameter type keeps a negative char from reaching it.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(DeviceModels, TheDefaultComesFirstAndIsThePlatformDefault) {
    const auto models = DeviceModels();
    ASSERT_FALSE(models.empty());
    const host::DeviceModel& first = models.front();
    // A default-constructed model stands for the platform's own default. The fields with fixed
    // expectations are checked against literals, the remaining ones against this object.
    const host::DeviceModel platform;
    EXPECT_EQ(first.name, "default");
    EXPECT_EQ(first.panelWidth, 240);
    EXPECT_EQ(first.panelHeight, 320);
    EXPECT_EQ(first.bitsPerPixel, 16u);
    EXPECT_FALSE(first.palette);
    EXPECT_TRUE(first.directFrameBuffer);
    EXPECT_TRUE(first.powerEscapes);
    EXPECT_FALSE(first.refusesReset);
    EXPECT_EQ(first.majorVersion, 3u);
    EXPECT_EQ(first.languageId, 0x0409);
    // A fresh image gets the platform's default model: it must be this one.
    EXPECT_EQ(first.oemInfo, platform.oemInfo);
    EXPECT_EQ(first.minorVersion, platform.minorVersion);
    EXPECT_EQ(first.touchRawMax, platform.touchRawMax);
}

TEST(DeviceModels, NamesAreUniqueAndFoundWithoutRegardToCase) {
    std::set<std::string> names;
    for (const host::DeviceModel& model : DeviceModels()) {
        // insert().second is false for a name already in the set. Names are lowered first, so two
        // entries that differ only in case count as duplicates, as they would in a lookup that
        // ignores case.
        EXPECT_TRUE(names.insert(Lower(model.name)).second) << model.name;
        // Addresses are compared, so the lookup has to return the table's own entry and not an
        // equal copy.
        EXPECT_EQ(FindDeviceModel(model.name), &model);
    }
    EXPECT_EQ(FindDeviceModel("JORNADA545"), FindDeviceModel("jornada545"));
    EXPECT_EQ(FindDeviceModel("no such model"), nullptr);
    EXPECT_EQ(FindDeviceModel(""), nullptr);
}

// Every depth and case the product must handle has a model.
TEST(DeviceModels, CoverEveryDepthAndCase) {
    // Tells whether at least one model meets the predicate. The table is held in a local so that
    // begin and end come from the same object.
    auto any = [](auto predicate) {
        const auto models = DeviceModels();
        return std::any_of(models.begin(), models.end(), predicate);
    };
    for (ULONG bpp : {1u, 2u, 4u, 8u, 16u, 24u, 32u})
        EXPECT_TRUE(any([&](const auto& m) { return m.bitsPerPixel == bpp; })) << bpp;
    for (ULONG bpp : {1u, 2u, 4u})
        EXPECT_TRUE(any([&](const auto& m) { return m.bitsPerPixel == bpp && !m.palette; }))
            << "grey " << bpp;
    for (ULONG bpp : {2u, 4u, 8u})
        EXPECT_TRUE(any([&](const auto& m) { return m.bitsPerPixel == bpp && m.palette; }))
            << "palette " << bpp;
    // All three conditions sit in one predicate because a single model must combine them; separate
    // checks could be met by different models.
    EXPECT_TRUE(any(
        [](const auto& m) { return m.bitsPerPixel == 8 && m.palette && !m.directFrameBuffer; }));
    EXPECT_TRUE(any([](const auto& m) { return m.panelWidth == 320 && m.panelHeight == 240; }));
    EXPECT_TRUE(any([](const auto& m) { return m.panelWidth == 480 && m.panelHeight == 640; }));
    EXPECT_TRUE(any([](const auto& m) { return !m.powerEscapes && m.refusesReset; }));
    // The condition reads "a palette implies at most 8 bits per pixel": a 16-bit model passes only
    // without a palette, while an 8-bit model passes either way.
    for (const host::DeviceModel& m : DeviceModels())
        EXPECT_TRUE(!m.palette || m.bitsPerPixel <= 8) << m.name;
}

TEST(DeviceModels, TheHpHandhelds) {
    const host::DeviceModel* j545 = FindDeviceModel("jornada545");
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(j545, nullptr);
    EXPECT_EQ(j545->oemInfo, u"HP Jornada 545");
    EXPECT_EQ(j545->panelWidth, 240);
    EXPECT_EQ(j545->panelHeight, 320);
    EXPECT_EQ(j545->bitsPerPixel, 16u);
    EXPECT_GE(j545->majorVersion, 3u);
    const host::DeviceModel* j720 = FindDeviceModel("jornada720");
    ASSERT_NE(j720, nullptr);
    EXPECT_NE(j720->oemInfo.find(u"Jornada 720"), std::u16string::npos);
    EXPECT_EQ(j720->panelWidth, 640);
    EXPECT_EQ(j720->panelHeight, 240);
    EXPECT_EQ(j720->majorVersion, 2u);
}

// The platform takes every model of the table as it is.
using DeviceModelsApplied = testing_support::ImageTest;

TEST_F(DeviceModelsApplied, EveryModelApplies) {
    // The models are applied one after another within one image, so each call must fully replace
    // the size, depth and system name left by the model before it.
    for (const host::DeviceModel& model : DeviceModels()) {
        host::SetDeviceModel(model);
        EXPECT_EQ(host::CurrentDeviceModel().name, model.name);
        const HwDisplay& hw = *HwGetDisplay();
        EXPECT_EQ(hw.width, model.panelWidth) << model.name;
        EXPECT_EQ(hw.height, model.panelHeight) << model.name;
        EXPECT_EQ(hw.bitsPerPixel, model.bitsPerPixel) << model.name;
        EXPECT_EQ(host::CurrentSystemInfo().oemInfo, model.oemInfo) << model.name;
    }
}

} // namespace
