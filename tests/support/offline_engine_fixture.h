// The display filter's engine started over an offline view, for the tests of the escapes, the
// video interface and the refresh engine: one fixture, one tear-down. The view's filter device is
// Device() while it lives; its buffers are exactly as large as the frame buffers need, so that a
// read beyond them is caught under the address sanitizer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DisplayConfig.h"
#include "Engine.h"
#include "FilterDevice.h"
#include "OfflineView.h"
#include "VideoInterface.h"
#include "device_fixture.h"
#include "windows.h"

namespace testing_support {

class OfflineEngineTest : public ImageTest {
  protected:
    // Who runs the refresh thread's messages.
    enum class Refresh {
        TestThread, // the test's own thread stands in: what is posted waits in its queue
        Engine,     // the engine's own refresh thread, started when something is posted
    };

    void SetUp() override {
        ImageTest::SetUp();
        video::ResetVideoInterface(video::Device());
    }

    // Whatever the test did, the next one starts from the module's state as a load leaves it: a
    // refresh thread the engine started is stopped (never left running into the next test),
    // the queue is drained, the engine, the plug-in and the video interface are reset.
    void TearDown() override {
        EndView();
        video::ResetVideoInterface(video::Device());
        ImageTest::TearDown();
    }

    // Sets up an offline view of a 240 x 320 panel at `bpp` under `config` with the engine
    // started over it: the trivial clip and translation, the lazy start done, the device's
    // primary `devicePrimary_` (copies to it go to `deviceCopy` when given).
    void StartView(const DisplayConfig& config, Refresh refresh, ULONG bpp = 16,
                   PFN_DrvBitBlt deviceCopy = nullptr) {
        EndView();
        const video::OfflinePanel panel{240, 320, bpp};
        video::OfflineGeometry geometry;
        std::string error;
        ASSERT_TRUE(video::ResolveOfflineGeometry(panel, config, &geometry, &error)) << error;
        virtual_.assign(geometry.VirtualBytes, 0);
        panel_.assign(geometry.PanelBytes, 0);
        view_ = std::make_unique<video::OfflineView>();
        ASSERT_TRUE(view_->Setup(panel, config, virtual_.data(), panel_.data(), &error)) << error;
        useView_.emplace(view_->Filter());
        video::FilterDevice& device = video::Device();
        video::ResetVideoInterface(device);
        if (refresh == Refresh::TestThread)
            device.Engine.RefreshThreadId = GetCurrentThreadId();
        if (deviceCopy)
            device.Binding.DeviceEntries.DrvBitBlt = deviceCopy;
        device.Surfaces.DevicePrimary = &devicePrimary_;
        // The lazy start's own parts (the panel image, libraries, thread) belong to a booted
        // device; here the offline view has made the panel image.
        device.Engine.TrivialClip = {};
        device.Engine.TrivialClip.iDComplexity = DC_TRIVIAL;
        device.Engine.TrivialXlate = {};
        device.Engine.TrivialXlate.flXlate = XO_TRIVIAL;
        device.Engine.LateInitDone = true;
        Posted();
    }

    // The messages posted to the test's thread since the last call, taken off the queue.
    static std::vector<MSG> Posted() {
        std::vector<MSG> messages;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            messages.push_back(msg);
        return messages;
    }

    std::unique_ptr<video::OfflineView> view_;
    std::optional<video::ScopedDevice>
        useView_; // the view's filter device is Device() while it lives
    std::vector<BYTE> virtual_, panel_;
    SURFOBJ devicePrimary_{};

  private:
    void EndView() {
        video::FilterDevice& device = video::Device();
        // A thread the engine started reads the buffers about to go: it stops first.
        if (device.Engine.RefreshThread)
            video::StopRefreshThread(device);
        Posted();
        device.Engine.RefreshThreadId = 0;
        device.Engine.LateInitDone = false;
        device.Engine.LastPanTick = 0;
        device.Engine.PanBusy = false;
        device.Plugin = {};
        device.PluginBinding = {};
        useView_.reset();
        view_.reset();
    }
};

} // namespace testing_support
