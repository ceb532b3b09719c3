/*
 * Builds the surroundings the render tests run in and takes them down again. SetUp silences the
 * error hooks and turns logging on before it creates the device, then clears the caches and starts
 * Lua; TearDown drops the managers and Lua first, then the device, then the error and log
 * settings. WriteData writes below dataPath, which UseDataFolder may move in the middle of a test,
 * and the log readers return what was logged into the scratch folder.
 */
#include "render/RE_TestDevice.h"

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"
#include "support/TestImages.h"

namespace {

// Only lines ended by "\r\n" are returned: text after the last line end is left out, and an empty
// file gives an empty list.
std::vector<std::string> LogLines(const std::string& file) {
    std::vector<std::string> out;
    const std::string text = testsupport::ReadFile(file);
    size_t start = 0;
    for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2) {
        const std::string line = text.substr(start, p - start);
        // "hh:mm:ss: " in front of every line.
        out.push_back(line.size() >= 10 ? line.substr(10) : line);
    }
    return out;
}

} // namespace

void RenderResourceTest::SetUp() {
    ResetErrorRouter();
    // Empty hooks, so a report that calls them leaves the test's display and process alone.
    ErrorHooks().releaseDisplay = [] {};
    ErrorHooks().shutdown = [] {};
    g_LogFolder = dir.Path() + "logs/";
    g_LogEnable = true;
    UseDataFolder("data/");

    platform::d3d9::ResetHeadless();
    d3d = D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    platform::WindowCreateParams wp;
    wp.className = wp.caption = "render test";
    wp.width = 640;
    wp.height = 480;
    ASSERT_TRUE(window->Create(wp));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.Windowed = true;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = true;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.hDeviceWindow = window.get();
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(),
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                                d3dd.ReleaseAndGetAddressOf()),
              D3D_OK);
    // The device is new, so states and textures remembered from an earlier test's device must not
    // count as already set.
    ResetDeviceStateCache();
    ClearTextureCache();
    LUA_Init();
    // The scripts' length function, as the game's scripts define it.
    Lua("function length(t) if type(t) ~= 'table' then return 0 end return #t end");
}

void RenderResourceTest::TearDown() {
    // The managers and the texture cache go while the device still exists; the device then goes
    // before the Direct3D object that made it.
    ResetShadersManagerForTests();
    ResetTextureManagerForTests();
    ClearTextureCache();
    LUA_Done();
    d3dd = nullptr;
    d3d = nullptr;
    platform::d3d9::ResetHeadless();
    ErrorHooks() = ErrorRouterHooks{};
    ResetErrorRouter();
    g_LogEnable = false;
    g_LogFolder.clear();
    SetDataPath("");
}

void RenderResourceTest::UseDataFolder(const std::string& relative) {
    dataPath = dir.Path() + relative;
    platform::ForceDirectories(dataPath);
    SetDataPath(dataPath);
}

void RenderResourceTest::WriteData(const std::string& path, const std::string& bytes) {
    const std::string full = dataPath + path;
    // The folder is everything before the last '/'. The data path ends with one, so the search
    // finds it even for a bare file name.
    platform::ForceDirectories(full.substr(0, full.rfind('/')));
    testsupport::WriteFile(full, bytes);
}

std::vector<std::string> RenderResourceTest::ErrLog() const {
    return LogLines(g_LogFolder + "errlog.txt");
}

std::vector<std::string> RenderResourceTest::PlainLog() const {
    return LogLines(g_LogFolder + "log.txt");
}

std::vector<std::string> RenderResourceTest::Reports() const {
    std::vector<std::string> out;
    for (const ErrorReportRecord& r : ReportedErrors())
        out.push_back(r.message);
    return out;
}

void RenderResourceTest::Lua(const std::string& code) {
    LuaMachine()->RunCommand(code);
}

void RenderResourceTest::UseSampleMaterials() {
    ResetBuffersManagerForTests();
    CreateShadersManager(d3dd.Get());
    const std::vector<uint32_t> px(16, 0xFF808080);
    WriteData("Textures/general/checker.bmp", testsupport::MakeBmp(4, 4, px));
    Lua("dofile(" + LuaQuote(std::string(ZORV_SOURCE_DIR) + "/data/scripts/main.lua") + ")");
}
