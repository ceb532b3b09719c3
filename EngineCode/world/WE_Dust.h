// Space dust: a fixed set of points tiled through space in cells around the
// camera, each point between the inner and the outer radius drawn as a short
// streak that follows the camera's motion between frames and fades in and out
// with distance.
//
// Eight cell slots each keep their own array of point offsets; every frame
// the 2 x 2 x 2 block of cells around the cell corner nearest the camera is
// given to the slots, a slot that already stands for a wanted cell keeping
// it. One dust unit exists per environment, a child of the render engine
// root; it kills itself when its environment goes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/RE_BaseRenderUnit.h"

class TEnvironmentClass;
class TRenderObject;

class DustClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(DustClass)
public:
    static constexpr int kSlots = 8;
    static constexpr int kNoCell = 65535;

    // A slot's points are kept in groups by where they lie, each group with
    // the bounds of its points and the bits of their places: the streaks'
    // walk tests only the points of groups that reach the shell, in their
    // order. The groups are made again whenever the points are given.
    class CellSlot {
    public:
        std::array<int32_t, 3> cell{kNoCell, kNoCell, kNoCell};
        bool used = false;

        const std::vector<D3DXVECTOR3>& Offsets() const { return offsets_; }
        void SetOffsets(std::vector<D3DXVECTOR3> offsets);

    private:
        friend class DustClass;
        // A group's bounds, x, y and z with a zero after them.
        struct Group {
            alignas(16) float lo[4];
            float hi[4];
        };
        std::vector<D3DXVECTOR3> offsets_;
        // Empty when a point is not finite: then every point is tested.
        std::vector<Group> groups_;
        // groups_.size() rows of words_ words each.
        std::vector<uint64_t> bits_;
        size_t words_ = 0;
        // The largest magnitude of a group's bounds.
        float reach_ = 0;
    };

    DustClass() = default;

    // From its environment, message 1 kills the dust.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;
    void RenderSelf() override;
    // 5000 points, radii 250 and 25; named "dust"; priority 0.9901.
    void Init(TBaseRenderUnit* parent) override;
    void Tick(float ms) override;

    // Derives the sizes, makes the render object and fills every slot with
    // count / 8 random offsets inside a cell.
    void Setup(int count, float outer, float inner);
    // The environment and the dust watch each other.
    void BindEnvironment(TEnvironmentClass* env);
    // Reads mesh[<name>].DustParticles: DustLen, BaseColor (hexadecimal
    // ARGB), DecayConstant, LenghDecayConstant.
    void DustLoadFromLua(const std::string& skyLuaMeshName);
    // The camera's position, target and orientation become the current ones.
    void CameraUpdate(IRenderCamera* camera);
    // The cells around the camera into the slots, and the streaks into the
    // render object.
    void Rebuild();

    // The colour of a point at distance d whose streak is `length` long.
    uint32_t StreakColour(float d, float length) const;

    const CellSlot& Slot(int i) const { return Slots[i]; }
    CellSlot& Slot(int i) { return Slots[i]; }
    const std::array<int32_t, 3>& CameraCell() const { return CamCell; }
    TRenderObject* GetRO() const { return RO; }
    // Vertices written by the last Rebuild.
    uint32_t VerticesWritten() const { return Written; }

    int Count = 0;
    int PerCell = 0;
    float Outer = 0, Inner = 0, Fade = 0, CellSize = 0;
    float StreakScale = 0;
    uint32_t BaseColor = 0xFF302020;
    float DustLen = 15.0f;
    float DecayConstant = 4000.0f; // read, with no effect
    float LenghDecayConstant = 1500.0f;

private:
    // The streaks of the slot's points that lie in the shell, from `base`.
    void SlotStreaks(const CellSlot& slot, const D3DXVECTOR3& base, const D3DXMATRIX& carry,
                     uint32_t capacity, void* out);
    // The same, every point tested, four at a time.
    void AllPointStreaks(const CellSlot& slot, const D3DXVECTOR3& base, const D3DXMATRIX& carry,
                         uint32_t capacity, void* out);
    // Writes the streak of point p, at distance d, unless the buffer is
    // full (false).
    bool PutStreak(void* out, uint32_t capacity, const D3DXVECTOR3& p, float d,
                   const D3DXMATRIX& carry);
    std::array<CellSlot, kSlots> Slots;
    // The bits of the points a slot's walk tests.
    std::vector<uint64_t> Tested;
    std::array<int32_t, 3> CamCell{0, 0, 0};
    D3DXVECTOR3 CamPos{0, 0, 0}, PrevCamPos{0, 0, 0};
    D3DXVECTOR3 CamTarget{0, 0, 0}, PrevCamTarget{0, 0, 0};
    D3DXMATRIX CamOri{}, PrevCamOri{};
    TEnvironmentClass* Env = nullptr;
    TRenderObject* RO = nullptr;
    uint32_t Written = 0;
};
