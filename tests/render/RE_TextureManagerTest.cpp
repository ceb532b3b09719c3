// The texture manager over the headless device and image files the tests write.
#include "render/RE_TextureManager.h"
#include "render/RE_UpdaterManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/Errors.h"
#include "core/Paths.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/image/ImageFile.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_TestDevice.h"
#include "render/RE_Video.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

using testsupport::EncodeLevels;
using testsupport::MakeBmp;
using testsupport::MakeDds;
using testsupport::MakeJpeg;

namespace {

// The image code's DXT5 value as a D3DFORMAT, so one constant serves both for writing the files
// and for comparing surface formats.
const D3DFORMAT kDXT5 = static_cast<D3DFORMAT>(platform::image::kFmtDXT5);

// One colour for the whole image. The width is widened first, so the product is not computed in 32
// bits.
std::vector<uint32_t> Solid(uint32_t w, uint32_t h, uint32_t c) {
    return std::vector<uint32_t>(size_t(w) * h, c);
}

class TextureManagerTest : public RenderResourceTest {
protected:
    void SetUp() override {
        RenderResourceTest::SetUp();
        WriteChecker();
    }
    // The sample data's checker texture: a 2 x 2 BMP.
    void WriteChecker() {
        // Its width of 2 is how the tests below recognise the checker: the images they put beside
        // a missing name are 4 or 8 wide.
        WriteData("Textures/general/checker.bmp",
                  MakeBmp(2, 2, {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF}));
    }
    // The defaults keep what the file has: its own format, its own size (a hint above 0) and no
    // mipmaps. The result starts as null, so a test sees just what the manager stored.
    IBrelTexture* Load(const std::string& name, D3DFORMAT format = D3DFMT_UNKNOWN, int32_t hint = 1,
                       bool mipmaps = false) {
        IBrelTexture* t = nullptr;
        TextureManager()->LoadTexture(name, hint, format, mipmaps, t);
        return t;
    }
    size_t NotFoundLines() const {
        const auto log = ErrLog();
        // rfind from position 0 can match only at the start of the line, which makes it a prefix
        // test.
        return size_t(std::count_if(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("TEXTURE NOT FOUND: ", 0) == 0;
        }));
    }
    std::string Upper(const std::string& s) const { return platform::UpperAscii(s); }
};

} // namespace

TEST_F(TextureManagerTest, SpellingsOfOnePathNameOneNode) {
    WriteData("Textures/sHiPs/Hull.Bmp", MakeBmp(2, 2, Solid(2, 2, 0xFF204060)));
    // The manager may hold nodes of its own, so the test compares the count before and after.
    const size_t before = TextureManager()->Count();
    IBrelTexture* a = Load("ships\\hull.bmp");
    // The spellings differ in case, in the kind of slash and in what stands in front of the
    // textures folder. That front part is dropped: "anything/TEXTURES/Ships\Hull.BMP" comes down
    // to the same SHIPS/HULL.BMP below the data path.
    const std::vector<std::string> others = {"SHIPS/HULL.BMP", "Ships/Hull.bmp",
                                             "data\\textures\\ships\\hull.bmp",
                                             "anything/TEXTURES/Ships\\Hull.BMP"};
    for (const std::string& name : others)
        EXPECT_EQ(Load(name), a) << name;
    EXPECT_EQ(TextureManager()->Count(), before + 1);
    // The path is the full key, in upper case with '/'; the name keeps the spelling of the first
    // request, and the four later ones do not change it.
    EXPECT_EQ(a->GetPath(), Upper(dataPath) + "TEXTURES/SHIPS/HULL.BMP");
    EXPECT_EQ(a->GetName(), "ships\\hull.bmp");
    ASSERT_NE(a->GetD3DTexture(), nullptr);
    EXPECT_EQ(a->GetSurfaceDesc()->Width, 2u);
    EXPECT_TRUE(ErrLog().empty());

    // "a\b" and "A/B": one key, one node.
    EXPECT_EQ(TextureManagerClass::KeyOf("a\\b"), TextureManagerClass::KeyOf("A/B"));
}

TEST_F(TextureManagerTest, ExtensionsAreTriedInOrderAndDdsKeepsItsFormat) {
    const std::vector<uint32_t> px = Solid(4, 4, 0x80FF8000);
    // Each name shows one step of the order .dds, .jpg, .bmp: hull exists as .dds and .jpg, deck
    // as .jpg and .bmp, and rail only as .bmp.
    WriteData("Textures/hull.dds", MakeDds(kDXT5, 4, 4, EncodeLevels(kDXT5, 4, 4, px)));
    WriteData("Textures/hull.jpg", MakeJpeg(4, 4, px));
    WriteData("Textures/deck.jpg", MakeJpeg(4, 4, px));
    WriteData("Textures/deck.bmp", MakeBmp(4, 4, px));
    WriteData("Textures/rail.bmp", MakeBmp(4, 4, px));

    // Asked as X8R8G8B8, but the .dds wins and loads in its own format.
    IBrelTexture* hull = Load("hull", D3DFMT_X8R8G8B8);
    EXPECT_EQ(hull->GetFileName(), Upper(dataPath) + "TEXTURES/HULL.DDS");
    EXPECT_EQ(hull->GetSurfaceDesc()->Format, kDXT5);
    // The .jpg before the .bmp; the format rule applies to it.
    IBrelTexture* deck = Load("deck", D3DFMT_X8R8G8B8);
    EXPECT_EQ(deck->GetFileName(), Upper(dataPath) + "TEXTURES/DECK.JPG");
    EXPECT_EQ(deck->GetSurfaceDesc()->Format, D3DFMT_DXT1);
    IBrelTexture* rail = Load("rail");
    EXPECT_EQ(rail->GetFileName(), Upper(dataPath) + "TEXTURES/RAIL.BMP");
    EXPECT_EQ(rail->GetSurfaceDesc()->Format, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(ErrLog().empty());
}

TEST_F(TextureManagerTest, FormatRuleGivesDxt1OutsideTheEffectsFolder) {
    const std::vector<uint32_t> px = Solid(4, 4, 0xFF336699);
    WriteData("Textures/ships/hull.bmp", MakeBmp(4, 4, px));
    WriteData("Textures/FX/glow.bmp", MakeBmp(4, 4, px));
    struct Case {
        const char* file;
        D3DFORMAT asked;
        D3DFORMAT loaded;
    };
    // Outside the effects folder the three formats without alpha turn into DXT1, while A8R8G8B8
    // stays because it was asked with alpha. Below FX, in either case and with either slash, the
    // format asked for is the one loaded.
    const Case cases[] = {
        {"ships/hull.bmp", D3DFMT_X8R8G8B8, D3DFMT_DXT1},
        {"ships/hull.bmp", D3DFMT_R8G8B8, D3DFMT_DXT1},
        {"ships/hull.bmp", D3DFMT_R5G6B5, D3DFMT_DXT1},
        {"ships/hull.bmp", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {"ships/hull.bmp", D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8}, // a 24-bit file's own
        {"fx/glow.bmp", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
        {"FX\\glow.bmp", D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {"fx/glow.bmp", D3DFMT_R8G8B8, D3DFMT_R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.asked));
        // A cached node keeps the format of its first request. Without this reset the A8R8G8B8
        // case would get back the DXT1 texture of the cases before it.
        ResetTextureManagerForTests();
        IBrelTexture* t = Load(c.file, c.asked);
        ASSERT_NE(t->GetD3DTexture(), nullptr);
        EXPECT_EQ(t->GetSurfaceDesc()->Format, c.loaded);
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(TextureManagerTest, LaterRequestsGetTheFirstNodeUnchanged) {
    WriteData("Textures/hull.bmp", MakeBmp(3, 5, Solid(3, 5, 0xFF808080)));
    IBrelTexture* first = Load("hull.bmp", D3DFMT_X8R8G8B8, 1, false);
    IDirect3DTexture9* tex = first->GetD3DTexture();
    // Format, hint and mipmap flag all differ from the first request, and the checks below show
    // that none of them touches the existing node.
    IBrelTexture* second = Load("HULL.BMP", D3DFMT_A8R8G8B8, 0, true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetD3DTexture(), tex);
    EXPECT_EQ(first->GetSurfaceDesc()->Format, D3DFMT_DXT1);
    EXPECT_EQ(first->GetMipLevels(), 1u);
    // A size hint above 0 keeps the image's own size; 0 lets D3DX round up.
    EXPECT_EQ(first->GetSurfaceDesc()->Width, 3u);
    EXPECT_EQ(first->GetSurfaceDesc()->Height, 5u);
    WriteData("Textures/deck.bmp", MakeBmp(3, 5, Solid(3, 5, 0xFF808080)));
    // A new name is needed here, as "hull.bmp" would return the cached node. Each side goes up to
    // the next power of two: 3 becomes 4 and 5 becomes 8.
    IBrelTexture* rounded = Load("deck.bmp", D3DFMT_UNKNOWN, 0, true);
    EXPECT_EQ(rounded->GetSurfaceDesc()->Width, 4u);
    EXPECT_EQ(rounded->GetSurfaceDesc()->Height, 8u);
    // The node reports the level count it asked for, where 0 means the full chain; the texture has
    // the real number. For 4 x 8 that is four levels: 4 x 8, 2 x 4, 1 x 2 and 1 x 1.
    EXPECT_EQ(rounded->GetMipLevels(), 0u);
    EXPECT_EQ(rounded->GetD3DTexture()->GetLevelCount(), 4u);
}

TEST_F(TextureManagerTest, MissingTextureGetsTheCheckerAndKeepsIt) {
    IBrelTexture* t = Load("ships\\nothing");
    // The key carries no extension, because none was given and none of those tried led to a file.
    const std::string key = Upper(dataPath) + "TEXTURES/SHIPS/NOTHING";
    EXPECT_EQ(ErrLog(), std::vector<std::string>{"TEXTURE NOT FOUND: " + key});
    // Unlike a file that was found, the checker is named with the data path in its own case and
    // with a backslash left in, so this string must not be compared with an upper-case key.
    EXPECT_EQ(t->GetFileName(), dataPath + "Textures/general\\checker.bmp");
    ASSERT_NE(t->GetD3DTexture(), nullptr);
    EXPECT_EQ(t->GetSurfaceDesc()->Width, 2u);
    // A second request is the cached node: no new line.
    Load("SHIPS/NOTHING");
    EXPECT_EQ(NotFoundLines(), 1u);
    // Reloads load the checker again and do not retry the missing name, even
    // once the file has appeared.
    WriteData("Textures/ships/nothing.bmp", MakeBmp(8, 8, Solid(8, 8, 0xFF00FF00)));
    TextureManager()->RE_ReloadTexture("ships\\NOTHING");
    TextureManager()->InvalidateAll();
    // This call comes before the size check because the texture is loaded again only when it is
    // asked for after InvalidateAll.
    EXPECT_EQ(t->GetD3DTexture()->GetLevelCount(), 1u);
    EXPECT_EQ(t->GetSurfaceDesc()->Width, 2u);
    EXPECT_EQ(NotFoundLines(), 1u);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(TextureManagerTest, DataPathWithADotProbesNoExtension) {
    // The dot in "game.v2" counts as an extension already present in the full path, so "hull" is
    // looked up just as it stands, although hull.bmp exists.
    UseDataFolder("game.v2/data/");
    // The checker has to be written again: the one from SetUp lies below the former data path.
    WriteChecker();
    WriteData("Textures/hull.bmp", MakeBmp(4, 4, Solid(4, 4, 0xFF102030)));
    IBrelTexture* bare = Load("hull");
    EXPECT_EQ(ErrLog(),
              std::vector<std::string>{"TEXTURE NOT FOUND: " + Upper(dataPath) + "TEXTURES/HULL"});
    EXPECT_EQ(bare->GetFileName(), dataPath + "Textures/general\\checker.bmp");
    EXPECT_EQ(bare->GetSurfaceDesc()->Width, 2u);
    // With its extension the file is found.
    IBrelTexture* named = Load("hull.bmp");
    EXPECT_EQ(named->GetFileName(), Upper(dataPath) + "TEXTURES/HULL.BMP");
    EXPECT_EQ(named->GetSurfaceDesc()->Width, 4u);
    EXPECT_EQ(ErrLog().size(), 1u);
}

TEST_F(TextureManagerTest, VideoFilesPlayLoopingIntoTheirTexture) {
    // With a clock moved by hand the frame due depends on the test alone and not on how fast it
    // runs.
    platform::ManualClock clock;
    platform::SetClock(&clock);
    platform::ForceDirectories(dataPath + "Textures/screens");
    // Five frames a second: red for the first, then blue.
    std::vector<uint32_t> colours(10, 0x0000FF);
    colours[0] = 0xFF0000;
    ASSERT_TRUE(testsupport::MakeSolidColourAvi(
        platform::ResolvePath(dataPath + "Textures/screens/news.avi"), 16, 8, 5, colours));
    IBrelTexture* t = Load("screens/news");
    auto* node = static_cast<TextureNodeClass*>(t);
    ASSERT_TRUE(node->Video());
    EXPECT_EQ(t->GetFileName(), Upper(dataPath) + "TEXTURES/SCREENS/NEWS.AVI");
    EXPECT_TRUE(node->Video()->Looping());
    EXPECT_TRUE(UpdaterManager().IsClient(node->Video())); // playing
    EXPECT_EQ(t->GetMipLevels(), 1u);
    EXPECT_EQ(t->GetSurfaceDesc()->Width, 16u);
    EXPECT_EQ(t->GetD3DTexture(), node->Video()->GetTexture());
    // The bytes of a pixel are stored blue first, so px[0] is blue and px[2] is red. The wide
    // bounds leave room for small colour changes in the video's coding. Asking for the texture is
    // also what brings the frame up to date.
    auto blue = [&] {
        const std::vector<uint8_t> px = platform::d3d9::BytesOf(t->GetD3DTexture());
        return px[0] > 200 && px[2] < 60;
    };
    EXPECT_FALSE(blue());
    // Half a second later, in the next render frame, the frame due is shown.
    clock.Advance(500);
    // A texture is brought up to date at most once per render frame, so moving the clock is not
    // enough until the frame counter moves too.
    EXPECT_FALSE(blue()); // the same render frame: no new upload
    RenderFrameCounter().NextFrame();
    EXPECT_TRUE(blue());
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(ErrLog().empty());
    // The client list can contain null slots, so its size would not show that a client has left;
    // only the filled slots are counted.
    auto clients = [] {
        const auto& c = UpdaterManager().General->Clients();
        return std::count_if(c.begin(), c.end(), [](IEngineObject* e) { return e != nullptr; });
    };
    const auto playing = clients();
    ResetTextureManagerForTests(); // the node frees its video, which leaves the updater
    EXPECT_EQ(clients(), playing - 1);
    // The clock is a local variable, so the global pointer to it has to be cleared before the test
    // returns.
    platform::SetClock(nullptr);
}

TEST_F(TextureManagerTest, InvalidateAllReloadsFileTexturesLazily) {
    WriteData("Textures/hull.dds",
              MakeDds(kDXT5, 4, 4, EncodeLevels(kDXT5, 4, 4, Solid(4, 4, 0xFF808080))));
    IBrelTexture* hull = Load("hull");
    IBrelTexture* def = TextureManager()->GetDefaultTexture();
    const uint64_t before = hull->GetD3DTexture()->UniqueId();
    // Puts the texture into the stage cache, so that the last check can tell whether InvalidateAll
    // emptied that cache.
    ASSERT_EQ(CachedSetTexture(0, hull->GetD3DTexture()), D3D_OK);
    platform::d3d9::ClearCallLog();

    TextureManager()->InvalidateAll();
    // The default node gives null and creates nothing, as the empty list of CreateTexture calls
    // below confirms.
    EXPECT_EQ(def->GetD3DTexture(), nullptr);
    // The flag is read before GetD3DTexture is called on this node, since that call does the
    // pending load.
    EXPECT_TRUE(static_cast<TextureNodeClass*>(hull->GetObject())->NeedsLoad());
    EXPECT_EQ(platform::d3d9::CallsNamed("CreateTexture").size(), 0u); // nothing yet
    IDirect3DTexture9* again = hull->GetD3DTexture();
    // The ids are compared because a new texture may be placed at the address of the freed one,
    // which would make equal pointers prove nothing.
    EXPECT_NE(again->UniqueId(), before);
    EXPECT_EQ(platform::d3d9::CallsNamed("CreateTexture").size(), 1u);
    // The reload asks for the format the texture had.
    EXPECT_EQ(hull->GetSurfaceDesc()->Format, kDXT5);
    // The stage cache was cleared: the texture reaches the device again.
    platform::d3d9::ClearCallLog();
    CachedSetTexture(0, again);
    EXPECT_EQ(platform::d3d9::CallsNamed("SetTexture").size(), 1u);
}

TEST_F(TextureManagerTest, FindByNameListsTheNamesWhenNothingMatches) {
    WriteData("Textures/hull.bmp", MakeBmp(2, 2, Solid(2, 2, 0xFF808080)));
    IBrelTexture* hull = Load("Ships\\Hull.bmp");
    IBrelTexture* found = nullptr;
    EXPECT_TRUE(TextureManager()->RE_FindTextureByFileName("ships\\hull.BMP", found));
    EXPECT_EQ(found, hull);
    EXPECT_FALSE(TextureManager()->RE_FindTextureByFileName("deck", found));
    // The empty entry is a node without a name that the manager holds besides the loaded one. The
    // successful search before it wrote nothing, so these five lines all come from the failed one.
    EXPECT_EQ(PlainLog(), (std::vector<std::string>{
                              "--------------------------begin texes[]--------------------------",
                              "try to find \"deck\" in: ", "", "Ships\\Hull.bmp",
                              "--------------------------end texes[]--------------------------"}));
    // Reloading an unknown name makes a report and does not load the texture.
    TextureManager()->RE_ReloadTexture("deck");
    EXPECT_EQ(Reports().back(), "TextureManagerClass.RE_ReloadTexture: tex not found: deck");
}

TEST_F(TextureManagerTest, BrokenImageFileIsAFatalReportWithTheReason) {
    std::string bmp = MakeBmp(4, 4, Solid(4, 4, 0xFF808080));
    // The cut takes bytes from the end, so the header stays whole and still promises 4 x 4 pixels
    // while the last row is too short.
    bmp.resize(bmp.size() - 5);
    WriteData("Textures/hull.bmp", bmp);
    // With a hint of 0 the image information is not read beforehand, so the failure comes from the
    // creating call and its message names that one.
    IBrelTexture* t = Load("hull.bmp", D3DFMT_UNKNOWN, 0);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    const std::string m = ReportedErrors()[0].message;
    EXPECT_EQ(m.rfind("Failed TextureNodeClass.CreateFromFile: d3dxCreateTextureFromFile(" +
                          Upper(dataPath) + "TEXTURES/HULL.BMP): BMP: the pixel data is truncated",
                      0),
              0u)
        << m;
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    // Texture() only looks at what the node holds, whereas GetD3DTexture() may start a load that
    // is still due.
    EXPECT_EQ(static_cast<TextureNodeClass*>(t->GetObject())->Texture(), nullptr);

    // With a size hint the image information is read first and refused first.
    ResetErrorRouter();
    // A failed load stays cached like a good one: the same name in another spelling is not tried
    // again, which is why the next case needs a new file name.
    Load("HULL.bmp", D3DFMT_UNKNOWN, 1); // the cached node: nothing new
    EXPECT_TRUE(ReportedErrors().empty());
    WriteData("Textures/deck.bmp", bmp);
    Load("deck.bmp", D3DFMT_UNKNOWN, 1);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message.rfind("D3DXGetImageInfoFromFile: " + Upper(dataPath) +
                                                    "TEXTURES/DECK.BMP: BMP: the pixel data is "
                                                    "truncated",
                                                0),
              0u)
        << ReportedErrors()[0].message;
}

TEST_F(TextureManagerTest, RegisteredTexturesKeepTheirTextureThroughReloads) {
    D3DRef<IDirect3DTexture9> target;
    ASSERT_EQ(d3dd->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                  D3DPOOL_DEFAULT, target.ReleaseAndGetAddressOf()),
              D3D_OK);
    IBrelTexture* t = nullptr;
    // A registered texture goes by the name given, with no upper case, data path or extension
    // added. It has no file to be loaded from, so InvalidateAll must leave its texture in place.
    TextureManager()->RegisterTexture("post target", target.Get(), t);
    EXPECT_EQ(t->GetPath(), "post target");
    EXPECT_EQ(t->GetName(), "");
    EXPECT_EQ(t->GetSurfaceDesc()->Width, 16u);
    TextureManager()->InvalidateAll();
    EXPECT_EQ(t->GetD3DTexture(), target.Get());
}
