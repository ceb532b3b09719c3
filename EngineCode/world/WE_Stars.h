// The star field: the sky sphere of a planet system with its "skytops" and
// "STAR_" objects, a cloud of point stars and a set of textured big stars,
// drawn with the camera at the origin so that the sky never moves relative
// to the viewer.
//
// The stars are generated once, when the environment loads, into two vertex
// buffers; an optional grey-scale density image beside the sky texture (its
// name with "_alpha" before the extension) decides where stars may appear.
// Generation is bounded: after ten times the wanted number of attempts of a
// kind it keeps the stars accepted, draws only those and logs a line, so a
// black density image cannot hang the load.
//
// Render objects draw in ascending sort key: sky 0.0, sky tops 0.1, "STAR_"
// objects 0.11, point stars 0.2, big stars 0.3.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/RE_BaseRenderUnit.h"

class IEnvironment;

namespace stars {
constexpr uint64_t KIND = bru::High(0x800);
constexpr int32_t POINT_TECHNIQUE = 90;
constexpr int32_t BIGSTAR_TECHNIQUE = 61;
} // namespace stars

class TStarsClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TStarsClass)
public:
    TStarsClass() = default;
    void Init(TBaseRenderUnit* parent) override;
    void RenderSelf() override;
    // The inherited discard; the two generated star objects belong to the
    // field alone and go with it.
    bool DiscardBRU() override;

    // Builds the sky objects and, unless the sky's mesh entry disables them,
    // the stars (generated with a clock seed). Reports go to the router.
    bool Build(CMTreeClass* model, IEnvironment* env);
    // Fills the two star objects (seed 0: from the clock); the sky texture
    // file names the density image.
    void GenerateStars(uint32_t seed, const std::string& skyTexture);

    // The density of a direction in the image (1 without an image).
    float Density(const D3DXVECTOR3& v) const;
    // The half size of a big star of that brightness.
    static float BigStarHalfSize(int32_t brightness);
    static uint32_t BigStarColor(int32_t brightness);

    TRenderObject* ROStars = nullptr;
    TRenderObject* ROBigStars = nullptr;
    TRenderObject* ROSky = nullptr;
    TRenderObject* ROSkyTops = nullptr;
    TRenderObject* ROStar = nullptr;
    int32_t NumStars = 0;
    int32_t NumBigStars = 0;
    // The stage-0 texture file of the sky object (the density image's base).
    std::string SkyTextureFile;

private:
    bool LoadDensity(const std::string& file);
    std::vector<uint32_t> density_;
    uint32_t densityW_ = 0, densityH_ = 0;
};
