// A headless device in the render globals d3d and d3dd for the texture,
// shader and material tests, with a scratch game folder: the data path
// "<folder>/data/" (or another below the folder), logging on into
// "<folder>/logs/", a recording error router and a Lua machine.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win/Backend.h"
#include "platform/win/Window.h"
#include "support/TestSupport.h"

class RenderResourceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the data path to dir + `relative` (with a trailing '/').
    void UseDataFolder(const std::string& relative);
    // Writes a file below the data path (engine path, '/' separated).
    void WriteData(const std::string& path, const std::string& bytes);
    // The error log's lines without their time stamps.
    std::vector<std::string> ErrLog() const;
    std::vector<std::string> PlainLog() const;
    // The messages of the reports made since SetUp.
    std::vector<std::string> Reports() const;
    void Lua(const std::string& code);
    // The shared buffers, the shaders, the sample game's scripts with their
    // materials (the "checker" entry) and its checker texture.
    void UseSampleMaterials();

    testsupport::ScratchDir dir;
    std::string dataPath;
    // Headless in the unit runs; on a display the OpenGL backend's window.
    std::unique_ptr<platform::MainWindow> window = platform::NewMainWindow();
};
