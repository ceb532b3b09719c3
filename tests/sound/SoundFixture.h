// Sound tests run on the headless sound layer with the manual clock, a
// scratch folder for the sound files they make, and the recording router.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SoundGen.h"
#include "core/Errors.h"
#include "platform/dsound8/DSoundBase.h"
#include "platform/win/Clock.h"
#include "support/TestSupport.h"

class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetClock(&clock);
        platform::dsound8::ResetSoundLayer();
        ResetErrorRouter();
    }
    void TearDown() override {
        platform::dsound8::ResetSoundLayer();
        platform::SetClock(nullptr);
        ResetErrorRouter();
    }
    // Writes the bytes under the scratch folder; the full path.
    std::string Put(const std::string& name, const std::string& bytes) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(soundgen::WriteFileBytes(path, bytes));
        return path;
    }
    std::vector<std::string> Reports() { return testsupport::ReportLines(); }

    testsupport::ScratchDir dir;
    platform::ManualClock clock;
};
