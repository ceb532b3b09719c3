// Shaders from text files through the shaders manager, on the headless device.
#include "render/RE_Shaders.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/d3d9/D3D9Headless.h"
#include "platform/d3dx9/ShaderText.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_TestDevice.h"

namespace {

// A ps_1_1 program that multiplies the sampled texel by the vertex colour. One test compares the
// text kept in the assembled code with this string, so even the line ends matter.
const char* kShader = "ps_1_1\ntex t0\nmul r0, t0, v0\n";

// Gives each test a shaders manager on the headless device and a folder with one file that
// assembles and one that does not.
class ShadersTest : public RenderResourceTest {
protected:
    void SetUp() override {
        RenderResourceTest::SetUp();
        // The base SetUp has to run first because it provides d3dd, and Get needs the manager made
        // here.
        CreateShadersManager(d3dd.Get());
        // Shader file names are used as given, relative to the working folder.
        testsupport::WriteFile(dir.File("pspost.txt"), kShader);
        testsupport::WriteFile(dir.File("notes.txt"), "-- not a shader\n");
    }
    // Expects S_OK even for a file that fails to load. Such a failure shows as a null GetShader()
    // on the returned object, not in the result code.
    ShaderClass* Get(const std::string& file) {
        ShaderClass* s = nullptr;
        EXPECT_EQ(ShadersManager()->GetShader(file, s), S_OK);
        return s;
    }
    // Counts entries in the device's call log, which tells a cached shader from one made anew.
    size_t Creates() const { return platform::d3d9::CallsNamed("CreatePixelShader").size(); }
};

} // namespace

TEST_F(ShadersTest, OneFileLoadsOnceAndIsShared) {
    const std::string file = dir.File("pspost.txt");
    ShaderClass* a = Get(file);
    ShaderClass* b = Get(file);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->IsLoaded());
    EXPECT_EQ(Creates(), 1u);
    auto* ps = dynamic_cast<PixelShaderClass*>(a);
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->GetPixelShader(), nullptr);
    // The code keeps the text.
    ID3DXBuffer* code = a->Code();
    // The buffer size is in bytes and a shader token takes four, hence the division.
    const auto* words = static_cast<const uint32_t*>(code->GetBufferPointer());
    std::vector<uint32_t> tokens(words, words + code->GetBufferSize() / 4);
    EXPECT_EQ(platform::shader::SourceText(tokens), kShader);

    // Another spelling of the same file is another shader.
    ShaderClass* c = Get(dir.Path() + "PSPOST.TXT");
    EXPECT_NE(c, a);
    EXPECT_EQ(Creates(), 2u);
    EXPECT_EQ(ShadersManager()->Count(), 2u);
    EXPECT_TRUE(ErrLog().empty());
}

TEST_F(ShadersTest, FailedFilesGiveACachedShaderWithoutPixelShader) {
    const std::string missing = dir.File("nothing.txt"), notes = dir.File("notes.txt");
    // The second round asks for the same names again. The count of two and the single log line for
    // each file show that a failed load is cached and not tried again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Get(missing)->GetShader(), nullptr);
        EXPECT_EQ(Get(notes)->GetShader(), nullptr);
    }
    EXPECT_EQ(ShadersManager()->Count(), 2u);
    EXPECT_EQ(ErrLog(), (std::vector<std::string>{
                            "ShaderClass.LoadFromFile: D3DXAssembleShaderFromFile: " + missing,
                            "ShaderClass.LoadFromFile: D3DXAssembleShaderFromFile: " + notes}));
    // The assembler's messages are kept.
    ShaderClass* s = Get(notes);
    ASSERT_NE(s->Messages(), nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(s->Messages()->GetBufferPointer()))
                  .find("notes.txt(1): error:"),
              std::string::npos);

    // The device refuses to make the shader.
    platform::d3d9::FailNextCall("CreatePixelShader");
    testsupport::WriteFile(dir.File("other.txt"), kShader);
    EXPECT_EQ(Get(dir.File("other.txt"))->GetShader(), nullptr);
    // This text assembles and the failure comes from the device, so the log line has no
    // D3DXAssembleShaderFromFile part.
    EXPECT_EQ(ErrLog().back(), "ShaderClass.LoadFromFile: " + dir.File("other.txt"));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ShadersTest, ClonesShareLoadedShadersAndOwnTheRest) {
    ShaderClass* loaded = Get(dir.File("pspost.txt"));
    EXPECT_EQ(loaded->Clone(), loaded);
    // The registry is asked by number, because the pointer itself could not be tested if the
    // object had been freed.
    const uint32_t ref = loaded->Ref();
    loaded->FreeIfNotLoaded();
    EXPECT_EQ(ObjectRegistry::Find(ref), loaded);

    // Made directly and not through the manager, so Clone gives a separate object and the test has
    // to free both.
    auto* own = new PixelShaderClass();
    own->Create(d3dd.Get());
    own->LoadFromFile(dir.File("pspost.txt"));
    auto* copy = static_cast<PixelShaderClass*>(own->Clone()->GetObject());
    EXPECT_NE(copy, own);
    EXPECT_FALSE(copy->IsLoaded());
    EXPECT_EQ(copy->GetPixelShader(), own->GetPixelShader());
    EXPECT_EQ(copy->Code(), own->Code());
    EXPECT_EQ(copy->FileName(), own->FileName());
    EXPECT_EQ(copy->Device(), nullptr);
    const uint32_t copyRef = copy->Ref();
    copy->FreeIfNotLoaded();
    EXPECT_EQ(ObjectRegistry::Find(copyRef), nullptr);
    // The shared pixel shader outlives the copy.
    EXPECT_NE(own->GetPixelShader(), nullptr);
    own->FreeIfNotLoaded();
}
