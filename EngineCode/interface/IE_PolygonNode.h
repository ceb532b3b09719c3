// The first node levels that draw. TPolygonNode fills a polygon and draws its
// outline (by default the node's drawn rectangle) in solid colours;
// TImageNode adds a textured picture with clipping and a modulation colour.
// Property changes, invalidation and looks only mark geometry dirty; the
// prepare pass turns interface coordinates into screen-space vertices of
// render objects, which the render pass draws. Vertices are pre-transformed,
// at depth 0.9, turned by ANGLE - pi about the node's unanchored centre.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_RectNode.h"

class TRenderObject;
class IBrelTexture;

// The colour with its alpha byte set to trunc(percent / 100 * 255 + 0.5).
uint32_t ColorWithAlphaPercent(uint32_t color, int32_t percent);

class TPolygonNode : public TTransformNode {
    ZORV_ENGINE_CLASS(TPolygonNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TPolygonNode); }
    static constexpr int kMaxPoints = 21;
    struct TPoint {
        int32_t x = 0, y = 0;
        uint32_t fill = 0, frame = 0;
    };

    TPolygonNode() = default;
    void Free() override;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    void Render() override;
    void Prepare() override;
    void Invalidate(bool recurse) override;
    void ToggleOnLook() override;
    void ToggleOffLook() override;
    void NormalLook() override;

    virtual void RebuildFill();
    virtual void RebuildFrame();

    // Set on change and mark the fill or the frame dirty.
    void SetFillColor(uint32_t color);
    void SetFrameColor(uint32_t color);
    // Five points round a w x h rectangle, POINTCOUNT 5.
    void BuildRectPoints(const TIRect& rect);

    uint32_t Color() const { return color_; }
    uint32_t FrameColor() const { return frameColor_; }
    int32_t PointCount() const { return pointCount_; }
    const TPoint& Point(int i) const { return points_[i]; }
    TRenderObject* FillObject() const { return fill_; }
    TRenderObject* FrameObject() const { return frame_; }

protected:
    // A percent outside 0..100 is reported and leaves the colour alone.
    bool SetAlpha(uint32_t& color, const std::string& value);
    // The colour with its alpha scaled by the effective opacity.
    uint32_t Faded(uint32_t color) const;
    // The screen-space vertex of an interface point turned about the pivot.
    void Turned(float px, float py, float cx, float cy, float& x, float& y) const;

private:
    // Writes points 0 .. n-1 as vertices of the render object.
    void WritePoints(TRenderObject* ro, int n, uint32_t color);
    bool SetPointProperty(const std::string& n, const std::string& value);

    TRenderObject* frame_ = nullptr;
    TRenderObject* fill_ = nullptr;
    uint32_t color_ = 0, frameColor_ = 0;
    uint32_t normalColor_ = 0, normalFrameColor_ = 0;
    uint32_t toggleOnColor_ = 0, toggleOnFrameColor_ = 0;
    uint32_t toggleOffColor_ = 0, toggleOffFrameColor_ = 0;
    std::array<TPoint, kMaxPoints> points_{};
    int32_t pointCount_ = -1;
    uint8_t fillDirty_ = 1, frameDirty_ = 1;
};

class TImageNode : public TPolygonNode {
    ZORV_ENGINE_CLASS(TImageNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TImageNode); }
    enum : uint8_t { ttBlend = 0, ttAlpha = 1 };

    TImageNode() = default;
    void Free() override;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    void Render() override;
    void Prepare() override;
    void Invalidate(bool recurse) override;
    void ToggleOnLook() override;
    void ToggleOffLook() override;
    void NormalLook() override;

    // Holds the texture manager's texture of a new name; empty drops it.
    void SetImage(const std::string& name);
    void SetImageColor(uint32_t color);
    // Each marks the image dirty on change.
    void SetImageLeft(int32_t v);
    void SetImageTop(int32_t v);
    void SetImageWidth(int32_t v);
    void SetImageHeight(int32_t v);
    void RebuildImage();

    uint32_t ImageColor() const { return imageColor_; }
    int32_t ImageLeft() const { return imageLeft_; }
    int32_t ImageTop() const { return imageTop_; }
    int32_t ImageWidth() const { return imageWidth_; }
    int32_t ImageHeight() const { return imageHeight_; }
    IBrelTexture* Texture() const { return texture_; }
    TRenderObject* ImageObject() const { return image_; }

private:
    bool SetImageSide(int32_t& side, int32_t v);
    // A clip property: min(value, size) / size of the picture; a picture
    // size of 0 is the property fault.
    bool SetClip(float& clip, int32_t size, const std::string& n, const std::string& value);

    uint8_t texTech_ = ttAlpha;
    TRenderObject* image_ = nullptr;
    std::string imageName_;
    int32_t imageLeft_ = 0, imageTop_ = 0, imageWidth_ = 0, imageHeight_ = 0;
    float clipTop_ = 0, clipBottom_ = 1, clipLeft_ = 0, clipRight_ = 1;
    uint32_t imageColor_ = 0, normalImageColor_ = 0;
    uint32_t toggleOnImageColor_ = 0, toggleOffImageColor_ = 0;
    uint8_t imageDirty_ = 1;
    IBrelTexture* texture_ = nullptr;
};
