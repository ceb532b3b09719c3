/*
 * Draws the flat shapes and pictures of the interface as screen-space vertices. Property setters
 * store values and raise dirty flags; Prepare rebuilds the marked parts, and Render draws what was
 * last built, so Prepare has to run before a change shows. A polygon keeps its points relative to
 * the node's corner and has a fill and a frame, each with its own render object made on first use.
 * A picture node adds a textured quad over them. Positions, turning, interface scale and opacity
 * are baked into the vertices, so a change to one of them needs a rebuild.
 */
#include "interface/IE_PolygonNode.h"

#include <cmath>
#include <cstring>

#include "core/Errors.h"
#include "core/Routines.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"
#include "render/RE_Material.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"
#include "render/RE_Viewport.h"

ZORV_DEFINE_CLASS(TPolygonNode, TTransformNode)
ZORV_DEFINE_CLASS(TImageNode, TPolygonNode)

namespace {
// Interface geometry: no depth test, no lighting, no depth writes, no clipping.
constexpr uint64_t kInterfaceSetMask = 0x2002A;
// Subtracted from the node's angle in Turned, so an angle of pi means upright.
constexpr float kPi = 3.14159274f;
// A strongly negative bias makes Direct3D sample the most detailed mip level, which keeps
// interface pictures sharp.
constexpr float kMipBias = -20.0f;
constexpr int32_t kSolidTechnique = 90, kBlendTechnique = 60, kAlphaTechnique = 80;
constexpr const char* kPointContext = "TMegaButton.SetProperty ";

uint8_t AlphaOf(uint32_t color) {
    return static_cast<uint8_t>(color >> 24);
}

// A render object of screen-space vertices with one draw call of the technique.
TRenderObject* MakeScreenObject(uint64_t builder, int64_t count) {
    // The count is in the builder's own unit: points for the fan, segments for the line strip,
    // quads for the picture.
    TRenderObject* ro =
        TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, kInterfaceSetMask, 0, builder, count, 0);
    return ro;
}

ROMaterialClass* DrawCall(TRenderObject* ro) {
    return ro ? ro->GetMaterial(0) : nullptr;
}

void SetTechniqueKeepingBias(ROMaterialClass* m, int32_t technique) {
    // Returning early also keeps the stage states and the texture already set on the stages.
    if (m->GetTechnique() == technique) return;
    // A technique builds its stages anew, with the default bias.
    m->SetTechnique(technique);
    if (TexturePropertiesClass* stage = m->GetTextureProp(0)) stage->SetMipBias(kMipBias);
}

void WriteVertices(TRenderObject* ro, const TVertexTL* v, int n) {
    void* data = nullptr;
    // If the lock fails, the old vertices stay in the buffer.
    if (n <= 0 || ro->LockVertices(&data, 0, static_cast<uint32_t>(n), 0) != D3D_OK || !data)
        return;
    std::memcpy(data, v, sizeof(TVertexTL) * static_cast<size_t>(n));
    ro->UnlockVertices();
}
} // namespace

uint32_t ColorWithAlphaPercent(uint32_t color, int32_t percent) {
    // Adding 0.5 rounds to nearest: 50 percent gives 127.5 + 0.5 = 128, or 0x80, and 100 percent
    // gives 255.5, cut to 255. The percentage must lie in 0 to 100, which SetAlpha checks.
    const auto a = static_cast<uint32_t>(static_cast<float>(percent) / 100.0f * 255.0f + 0.5f);
    return (color & 0x00FFFFFFu) | (a << 24);
}

// --- TPolygonNode -------------------------------------------------------------------

void TPolygonNode::Free() {
    if (fill_) fill_->Free();
    if (frame_) frame_->Free();
    fill_ = frame_ = nullptr;
    TTransformNode::Free();
}

void TPolygonNode::Invalidate(bool recurse) {
    // The vertices hold final screen positions and faded colours, so both parts are marked even if
    // just one of them looks affected.
    fillDirty_ = frameDirty_ = 1;
    TTransformNode::Invalidate(recurse);
}

void TPolygonNode::SetFillColor(uint32_t color) {
    // Setting the same colour again costs no rebuild, so the look methods can be called
    // repeatedly.
    if (color == color_) return;
    color_ = color;
    fillDirty_ = 1;
}
void TPolygonNode::SetFrameColor(uint32_t color) {
    if (color == frameColor_) return;
    frameColor_ = color;
    frameDirty_ = 1;
}

void TPolygonNode::ToggleOnLook() {
    TTransformNode::ToggleOnLook();
    // The looks replace the current colours and leave the normal ones alone, which is how
    // NormalLook can bring them back.
    SetFillColor(toggleOnColor_);
    SetFrameColor(toggleOnFrameColor_);
}
void TPolygonNode::ToggleOffLook() {
    TTransformNode::ToggleOffLook();
    SetFillColor(toggleOffColor_);
    SetFrameColor(toggleOffFrameColor_);
}
void TPolygonNode::NormalLook() {
    TTransformNode::NormalLook();
    SetFillColor(normalColor_);
    SetFrameColor(normalFrameColor_);
}

bool TPolygonNode::SetAlpha(uint32_t& color, const std::string& value) {
    // On either failure the colour is left as it was, and false tells the caller that no rebuild
    // is needed.
    int32_t percent = 0;
    if (!TryTextToInt(value, percent)) {
        TiTools::Error(SetFault("TPolygonNode", "ALPHA", value), 2);
        return false;
    }
    if (percent < 0 || percent > 100) {
        TiTools::Error("TPolygonNode.SetAlpha fault: alpha=" + std::to_string(percent), 2);
        return false;
    }
    color = ColorWithAlphaPercent(color, percent);
    return true;
}

uint32_t TPolygonNode::Faded(uint32_t color) const {
    // Opacity multiplies the colour's own alpha: 0.5 x 128 gives 64. The stored colour is not
    // changed, so repeated rebuilds do not fade it further.
    const auto a = static_cast<uint32_t>(GetOpacity() * static_cast<float>(AlphaOf(color)));
    return (color & 0x00FFFFFFu) | (a << 24);
}

bool TPolygonNode::SetPointProperty(const std::string& n, const std::string& value) {
    int32_t index = -1;
    // The digits after the letter are the point's index, so X12 sets the x of point 12. A bad
    // index is reported yet still returns true, because the name was recognised as a point.
    if (!TryTextToInt(n.substr(1, 3), index) || index < 0 || index > 19) {
        TiTools::Error(SetFault("TPolygonNode", n, value), 2);
        return true;
    }
    TPoint& p = points_[index];
    if (n[0] == 'X') {
        p.x = brels2i(value, kPointContext);
        p.fill = color_;
        p.frame = frameColor_;
    } else {
        p.y = brels2i(value, kPointContext);
    }
    fillDirty_ = frameDirty_ = 1;
    return true;
}

bool TPolygonNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "COLOR") {
        // Replaces all 32 bits, alpha included, so ALPHA has to come after COLOR to have an
        // effect.
        color_ = normalColor_ = ColorFromText(value);
        fillDirty_ = 1;
    } else if (n == "ALPHA") {
        // Changes the current colour alone; the normal colour keeps the alpha given with COLOR.
        if (SetAlpha(color_, value)) fillDirty_ = 1;
    } else if (n == "FRAMECOLOR") {
        frameColor_ = normalFrameColor_ = ColorFromText(value);
        frameDirty_ = 1;
    } else if (n == "FRAMEALPHA") {
        if (SetAlpha(frameColor_, value)) frameDirty_ = 1;
    } else if (n == "TOGGLEONCOLOR") {
        // No dirty flag is needed for the toggle colours, as they reach the screen through
        // ToggleOnLook and ToggleOffLook.
        toggleOnColor_ = ColorFromText(value);
    } else if (n == "TOGGLEONFRAMECOLOR") {
        toggleOnFrameColor_ = ColorFromText(value);
    } else if (n == "TOGGLEOFFCOLOR") {
        toggleOffColor_ = ColorFromText(value);
    } else if (n == "TOGGLEOFFFRAMECOLOR") {
        toggleOffFrameColor_ = ColorFromText(value);
    } else if (n == "POINTCOUNT") {
        const int32_t count = brels2i(value, kPointContext);
        // The limit is 19 because the frame writes one point more than the count, which makes 20.
        // Counts -1 and 5 stand for the node's own rectangle, and 0 draws nothing.
        if (count < -1 || count > 19) {
            TiTools::Error(SetFault("TPolygonNode", n, value), 2);
        } else {
            pointCount_ = count;
            fillDirty_ = frameDirty_ = 1;
        }
    } else if (!n.empty() && (n[0] == 'X' || n[0] == 'Y')) {
        // Takes every name left over that begins with X or Y. A new property with such a name must
        // be tested above this branch, and the base class does not see it.
        return SetPointProperty(n, value);
    } else {
        return TTransformNode::SetProperty(n, value);
    }
    return true;
}

// The head-up display's status engine and weapon panel copy the colours of
// their model controls and read the picture sizes of their scales, so these
// answer back; colours in the eight hexadecimal digits COLOR takes.
bool TPolygonNode::GetProperty(const std::string& name, std::string& value) {
    // Answers with the normal colours, so a control in a toggled look still reports its basic
    // ones.
    const TPropertyName n(name);
    if (n == "COLOR")
        value = Hex8(normalColor_);
    else if (n == "FRAMECOLOR")
        value = Hex8(normalFrameColor_);
    else if (n == "--")
        value.clear();
    else
        return TTransformNode::GetProperty(n, value);
    return true;
}

void TPolygonNode::AssignTo(TSimpleNode* dest) {
    TTransformNode::AssignTo(dest);
    // A target of another kind receives the base properties and nothing more.
    auto* d = dynamic_cast<TPolygonNode*>(dest);
    if (!d) return;
    d->pointCount_ = pointCount_;
    // Copies one point beyond the count, then sets that point to the first, so the copy's outline
    // is closed. With 4 points, point 4 becomes point 0 and the fourth segment leads back to the
    // start.
    if (pointCount_ >= 0) {
        for (int i = 0; i <= pointCount_; ++i) {
            d->points_[i].x = points_[i].x;
            d->points_[i].y = points_[i].y;
        }
        d->points_[pointCount_].x = points_[0].x;
        d->points_[pointCount_].y = points_[0].y;
    }
    if (pointCount_ > 0) d->fillDirty_ = d->frameDirty_ = 1;
    d->frameColor_ = frameColor_;
    d->normalFrameColor_ = normalFrameColor_;
    d->color_ = color_;
    d->normalColor_ = normalColor_;
    d->SetAngle(Angle());
    d->toggleOnColor_ = toggleOnColor_;
    d->toggleOnFrameColor_ = toggleOnFrameColor_;
    d->toggleOffColor_ = toggleOffColor_;
    d->toggleOffFrameColor_ = toggleOffFrameColor_;
}

void TPolygonNode::BuildRectPoints(const TIRect& rect) {
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    // The corners are relative to the node, and the fifth repeats the first to close the outline.
    // A 100 x 40 node gives (0,40), (100,40), (100,0), (0,0), (0,40).
    const int32_t xy[5][2] = {{0, h}, {w, h}, {w, 0}, {0, 0}, {0, h}};
    for (int i = 0; i < 5; ++i)
        points_[i] = {xy[i][0], xy[i][1], color_, frameColor_};
    // From now on the count of 5 marks the rectangle, and both rebuilds make it afresh so that it
    // follows the node's size. Points set by hand under this count are replaced.
    pointCount_ = 5;
}

void TPolygonNode::Turned(float px, float py, float cx, float cy, float& x, float& y) const {
    // An angle of pi gives phi = 0 and leaves the point in place. At 1.5 pi a point 10 to the
    // right of the centre moves to 10 below it, a clockwise quarter turn, since y grows downwards.
    const float phi = Angle() - kPi;
    const float c = std::cos(phi), s = std::sin(phi);
    const float dx = px - cx, dy = py - cy;
    x = cx + c * dx - s * dy;
    y = cy + s * dx + c * dy;
}

void TPolygonNode::WritePoints(TRenderObject* ro, int n, uint32_t color) {
    const TIRect r = GetScreenRect();
    const RenderScale& scale = RenderInterfaceScale();
    const float cx = static_cast<float>(r.left) + static_cast<float>(Width()) / 2.0f;
    const float cy = static_cast<float>(r.top) + static_cast<float>(Height()) / 2.0f;
    TVertexTL v[kMaxPoints]{};
    for (int i = 0; i < n; ++i) {
        float x = 0, y = 0;
        // Points are turned in interface units and scaled afterwards, so with unequal scales a
        // turned polygon is stretched along with the screen.
        Turned(static_cast<float>(r.left + points_[i].x), static_cast<float>(r.top + points_[i].y),
               cx, cy, x, y);
        v[i] = {x * scale.x, y * scale.y, 0.9f, 1.0f, color, 0, 0, 0};
    }
    WriteVertices(ro, v, n);
}

void TPolygonNode::RebuildFill() {
    // Leaves the dirty flag set, so each Prepare looks again until the fill has some alpha;
    // meanwhile Render skips it.
    if (AlphaOf(color_) == 0) return;
    const uint32_t color = Faded(color_);
    fillDirty_ = 0;
    // Done here and in RebuildFrame, because either part can be rebuilt without the other.
    if (pointCount_ == -1 || pointCount_ == 5) BuildRectPoints(GetScreenRect());
    if (!fill_) {
        fill_ = MakeScreenObject(RO_BUILDSCREENTRIANGLEFAN, kMaxPoints);
        if (ROMaterialClass* m = DrawCall(fill_)) SetTechniqueKeepingBias(m, kSolidTechnique);
    }
    ROMaterialClass* m = DrawCall(fill_);
    if (!m) return;
    if (pointCount_ == 0) {
        m->SetPrimitiveCount(0);
        return;
    }
    WritePoints(fill_, pointCount_, color);
    // A fan of n points has n - 2 triangles, all sharing point 0, so it fills convex shapes
    // correctly. The rectangle's 5 points give 3 triangles, the last of zero area because its ends
    // coincide.
    m->SetPrimitiveCount(pointCount_ > 2 ? pointCount_ - 2 : 0);
}

void TPolygonNode::RebuildFrame() {
    // Cleared even for an invisible frame; the colour setters raise it again when the frame colour
    // changes.
    frameDirty_ = 0;
    if (AlphaOf(frameColor_) == 0) return;
    const uint32_t color = Faded(frameColor_);
    if (pointCount_ == -1 || pointCount_ == 5) BuildRectPoints(GetScreenRect());
    if (!frame_) {
        // A line strip of n segments holds 2n vertices; 20 are needed at most.
        frame_ = MakeScreenObject(RO_BUILDSCREENLINESTRIP, kMaxPoints / 2);
        if (ROMaterialClass* m = DrawCall(frame_)) SetTechniqueKeepingBias(m, kSolidTechnique);
    }
    ROMaterialClass* m = DrawCall(frame_);
    if (!m) return;
    // As many segments as points: a triangle of count 3 uses points 0 to 3, so point 3 has to
    // repeat point 0 to close the outline.
    m->SetPrimitiveCount(pointCount_);
    if (pointCount_ == 0) return;
    WritePoints(frame_, pointCount_ + 1, color);
}

void TPolygonNode::Render() {
    TTransformNode::Render();
    // The current alpha is tested because the render object may still hold vertices from when the
    // colour was visible. The frame is drawn after the fill and so lies over it.
    if (fill_ && AlphaOf(color_) != 0) fill_->Render();
    if (frame_ && AlphaOf(frameColor_) != 0) frame_->Render();
}

void TPolygonNode::Prepare() {
    TTransformNode::Prepare();
    // However many properties changed since the last call, each part is rebuilt at most once.
    if (fillDirty_) RebuildFill();
    if (frameDirty_) RebuildFrame();
}

// --- TImageNode ------------------------------------------------------------------------

void TImageNode::Free() {
    if (image_) image_->Free();
    image_ = nullptr;
    // The texture itself is not freed here; the node just lets go of the pointer.
    texture_ = nullptr;
    TPolygonNode::Free();
}

void TImageNode::Invalidate(bool recurse) {
    imageDirty_ = 1;
    TPolygonNode::Invalidate(recurse);
}

void TImageNode::SetImage(const std::string& name) {
    // The name is remembered even when no texture is found, so asking for the same name again does
    // not repeat the lookup.
    if (name == imageName_) return;
    imageName_ = name;
    if (name.empty()) {
        // The old quad may stay in its buffer, since Render skips the picture when there is no
        // texture.
        texture_ = nullptr;
        return;
    }
    IBrelTexture* t = nullptr;
    if (TextureManagerClass* tm = TextureManager()) tm->GetTexture(name, D3DFMT_UNKNOWN, false, t);
    texture_ = t;
    imageDirty_ = 1;
}

void TImageNode::SetImageColor(uint32_t color) {
    if (color == imageColor_) return;
    imageColor_ = color;
    imageDirty_ = 1;
}

bool TImageNode::SetImageSide(int32_t& side, int32_t v) {
    if (side == v) return false;
    side = v;
    imageDirty_ = 1;
    return true;
}
void TImageNode::SetImageLeft(int32_t v) {
    SetImageSide(imageLeft_, v);
}
void TImageNode::SetImageTop(int32_t v) {
    SetImageSide(imageTop_, v);
}
void TImageNode::SetImageWidth(int32_t v) {
    SetImageSide(imageWidth_, v);
}
void TImageNode::SetImageHeight(int32_t v) {
    SetImageSide(imageHeight_, v);
}

void TImageNode::ToggleOnLook() {
    TPolygonNode::ToggleOnLook();
    SetImageColor(toggleOnImageColor_);
}
void TImageNode::ToggleOffLook() {
    TPolygonNode::ToggleOffLook();
    SetImageColor(toggleOffImageColor_);
}
void TImageNode::NormalLook() {
    TPolygonNode::NormalLook();
    SetImageColor(normalImageColor_);
}

bool TImageNode::SetClip(float& clip, int32_t size, const std::string& n,
                         const std::string& value) {
    int32_t v = 0;
    // The fraction divides by the picture size of the moment.
    if (!TryTextToInt(value, v) || size == 0) {
        TiTools::Error(SetFault("TImageNode", n, value), 2);
        return true;
    }
    // Values above the size are capped: with size 64, 16 gives 0.25 and 100 gives 1. The right and
    // bottom clips are also measured from the left and top, so there 1 cuts nothing off.
    const float f = static_cast<float>(v < size ? v : size) / static_cast<float>(size);
    if (f != clip) {
        clip = f;
        Invalidate(true);
    }
    return true;
}

bool TImageNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    // The four size properties share one parser and one error report; a null pointer means that
    // the name is none of them.
    void (TImageNode::*side)(int32_t) = n == "IMAGELEFT"     ? &TImageNode::SetImageLeft
                                        : n == "IMAGETOP"    ? &TImageNode::SetImageTop
                                        : n == "IMAGEWIDTH"  ? &TImageNode::SetImageWidth
                                        : n == "IMAGEHEIGHT" ? &TImageNode::SetImageHeight
                                                             : nullptr;
    if (side) {
        int32_t v = 0;
        if (TryTextToInt(value, v))
            (this->*side)(v);
        else
            TiTools::Error(SetFault("TImageNode", n, value), 2);
    } else if (n == "IMAGE") {
        SetImage(value);
    } else if (n == "IMAGEALPHA") {
        if (SetAlpha(imageColor_, value)) imageDirty_ = 1;
    } else if (n == "IMAGECOLOR") {
        imageColor_ = normalImageColor_ = ColorFromText(value);
        imageDirty_ = 1;
    } else if (n == "IMAGECLIPTOP") {
        return SetClip(clipTop_, imageHeight_, n, value);
    } else if (n == "IMAGECLIPBOTTOM") {
        return SetClip(clipBottom_, imageHeight_, n, value);
    } else if (n == "IMAGECLIPLEFT") {
        return SetClip(clipLeft_, imageWidth_, n, value);
    } else if (n == "IMAGECLIPRIGHT") {
        return SetClip(clipRight_, imageWidth_, n, value);
    } else if (n == "TOGGLEONIMAGECOLOR") {
        toggleOnImageColor_ = ColorFromText(value);
    } else if (n == "TOGGLEOFFIMAGECOLOR") {
        toggleOffImageColor_ = ColorFromText(value);
    } else if (n == "TEXTECH") {
        // The comparison is exact, so lower-case names are reported as errors.
        if (value == "ALPHA")
            texTech_ = ttAlpha;
        else if (value == "BLEND")
            texTech_ = ttBlend;
        else
            TiTools::Error(SetFault("TImageNode", n, value), 2);
    } else {
        return TPolygonNode::SetProperty(n, value);
    }
    return true;
}

bool TImageNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    const int32_t* size = n == "IMAGELEFT"     ? &imageLeft_
                          : n == "IMAGETOP"    ? &imageTop_
                          : n == "IMAGEWIDTH"  ? &imageWidth_
                          : n == "IMAGEHEIGHT" ? &imageHeight_
                                               : nullptr;
    if (size)
        value = std::to_string(*size);
    else if (n == "IMAGECOLOR")
        value = Hex8(normalImageColor_);
    else
        return TPolygonNode::GetProperty(n, value);
    return true;
}

void TImageNode::AssignTo(TSimpleNode* dest) {
    TPolygonNode::AssignTo(dest);
    auto* d = dynamic_cast<TImageNode*>(dest);
    if (!d) return;
    d->imageLeft_ = imageLeft_;
    d->imageTop_ = imageTop_;
    d->imageWidth_ = imageWidth_;
    d->imageHeight_ = imageHeight_;
    // The copy shares the texture pointer and also takes the name, so setting the same image on it
    // does not look the texture up again.
    d->texture_ = texture_;
    d->imageName_ = imageName_;
    if (texture_) d->imageDirty_ = 1;
    d->imageColor_ = imageColor_;
    d->normalImageColor_ = normalImageColor_;
    d->toggleOnImageColor_ = toggleOnImageColor_;
    d->toggleOffImageColor_ = toggleOffImageColor_;
}

void TImageNode::RebuildImage() {
    // Turns the clip fractions into pixels cut from each side. With height 64, top 0.25 and bottom
    // 0.75, t and b are both 16, so rows 16 to 48 are covered. The texture coordinates use the
    // same fractions, so the visible part keeps its size.
    const auto t = static_cast<int32_t>(static_cast<float>(imageHeight_) * clipTop_);
    const auto b = static_cast<int32_t>((1.0f - clipBottom_) * static_cast<float>(imageHeight_));
    const auto l = static_cast<int32_t>(static_cast<float>(imageWidth_) * clipLeft_);
    const auto r = static_cast<int32_t>((1.0f - clipRight_) * static_cast<float>(imageWidth_));
    imageDirty_ = 0;
    const uint32_t color = Faded(imageColor_);
    const TIRect a = GetAbsoluteRect();
    if (!image_) {
        image_ = MakeScreenObject(RO_BUILDSCREENSTRIPQUAD, 1);
        if (!image_) return;
        if (ROMaterialClass* m = DrawCall(image_)) {
            m->SetTwoSided();
            // Set at creation as well, because SetTechniqueKeepingBias returns without touching
            // the bias when the object already has the wanted technique.
            if (TexturePropertiesClass* stage = m->GetTextureProp(0)) stage->SetMipBias(kMipBias);
        }
        image_->SetName(Name());
    }
    ROMaterialClass* m = DrawCall(image_);
    if (!m) return;
    if (!texture_ || !texture_->GetD3DTexture()) {
        m->SetPrimitiveCount(0);
        return;
    }
    // Restores the quad's two triangles after a time without a texture.
    m->SetPrimitiveCount(2);
    // The technique first: it builds the stages anew, the texture goes on after.
    SetTechniqueKeepingBias(m, texTech_ == ttBlend ? kBlendTechnique : kAlphaTechnique);
    m->SetTexture(0, texture_);

    const RenderScale& scale = RenderInterfaceScale();
    // The centre is scaled first because the corners below are scaled before turning. A turned
    // picture thus keeps its right angles even where the two scales differ, unlike the points in
    // WritePoints.
    const float cx = (static_cast<float>(a.left) + static_cast<float>(Width()) / 2.0f) * scale.x;
    const float cy = (static_cast<float>(a.top) + static_cast<float>(Height()) / 2.0f) * scale.y;
    const TIRect pic =
        Anchor({a.left + imageLeft_ + l, a.top + imageTop_ + t,
                a.left + imageLeft_ + imageWidth_ - r, a.top + imageTop_ + imageHeight_ - b});
    const float left = static_cast<float>(pic.left) * scale.x;
    const float right = static_cast<float>(pic.right) * scale.x;
    const float top = static_cast<float>(pic.top) * scale.y;
    const float bottom = static_cast<float>(pic.bottom) * scale.y;
    // Each row is x, y, u, v, in strip order: left top, left bottom, right top, right bottom.
    // Another order would fold the two triangles over each other.
    const float corners[4][4] = {{left, top, clipLeft_, clipTop_},
                                 {left, bottom, clipLeft_, clipBottom_},
                                 {right, top, clipRight_, clipTop_},
                                 {right, bottom, clipRight_, clipBottom_}};
    TVertexTL v[4]{};
    for (int i = 0; i < 4; ++i) {
        float x = 0, y = 0;
        Turned(corners[i][0], corners[i][1], cx, cy, x, y);
        // Every corner lands on a half-pixel position, for example 100.3 becomes 100.5, so an
        // upright picture spans a whole number of pixels.
        v[i] = {std::nearbyint(x) + 0.5f,
                std::nearbyint(y) + 0.5f,
                0.9f,
                1.0f,
                color,
                0,
                corners[i][2],
                corners[i][3]};
    }
    WriteVertices(image_, v, 4);
}

void TImageNode::Render() {
    TPolygonNode::Render();
    // Drawn after the polygon, so the picture lies over the fill and frame.
    if (image_ && texture_ && texture_->GetD3DTexture()) image_->Render();
}

void TImageNode::Prepare() {
    TPolygonNode::Prepare();
    if (imageDirty_) RebuildImage();
}
