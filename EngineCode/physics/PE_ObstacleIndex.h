// TDynamicObstacleIndex: the units of all path finders' dynamic lists, each
// in a slot of its own while some list holds it, and a grid of their main
// spheres shared by every steering unit, so that a unit's avoidance looks at
// the few listed units near it instead of its whole list.
//
// The grid keeps each sphere's world centre and radius as they were when it
// was built, and is built again at the first question after a sphere changed
// (BoundingSphereChanges moved) or a unit came into or left a slot: its
// answer is always a superset of the listed units whose sphere lies within
// reach. Spheres the grid cannot place in a cell (no sphere, a centre or
// radius that is not finite, a radius above kWideRadius, a coordinate beyond
// kFarCoordinate) are in every answer.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "physics/PE_Interfaces.h"

class TBaseRenderUnit;

class TDynamicObstacleIndex {
public:
    static constexpr float kWideRadius = 2000.0f;
    static constexpr float kFarCoordinate = 1.0e7f;

    // The program's one index (the physics steps run on the main thread).
    static TDynamicObstacleIndex& Shared();

    // A list takes the unit in: its slot, the same for every list that holds
    // it. Each Enter is matched by one Leave when the list lets it go.
    int Enter(TBaseRenderUnit* unit);
    void Leave(TBaseRenderUnit* unit);
    // One more than the highest slot ever given: the room a list's table of
    // slots needs.
    int SlotRoom() const { return static_cast<int>(units_.size()); }

    // Appends the slots of the units whose main sphere may lie closer to
    // centre than its own radius plus reach: every unit whose sphere does is
    // among them, in no particular order. False, with nothing appended, when
    // the grid cannot answer (a centre or reach that is not finite, a centre
    // too far out, a reach wider than the grid's cells allow for): the caller
    // then looks at its whole list.
    bool Near(const D3DXVECTOR3& centre, float reach, std::vector<int>& slots);

    // The times the grid was built, for the benchmarks and tests.
    uint64_t Builds() const { return builds_; }
    // Off, Near answers false to every question, so that lists are scanned
    // whole (tests compare the two).
    static bool& Enabled();

private:
    // A listed unit's main sphere as the grid was built: the place and the
    // radius widened for the rounding of the caller's test.
    struct Entry {
        uint64_t column;
        float x, y, z, reach;
        int slot;
    };
    // The entries of one column of cells (along z), by z.
    struct Column {
        uint64_t key = kNoColumn;
        int begin = 0, end = 0;
    };
    static constexpr uint64_t kNoColumn = ~uint64_t{0};
    void Build();
    bool Stale() const;
    const Column* FindColumn(uint64_t key) const;

    std::unordered_map<TBaseRenderUnit*, int> slotOf_;
    std::vector<TBaseRenderUnit*> units_; // by slot, nil for a free one
    std::vector<int> holders_;            // by slot, the lists that hold it
    std::vector<int> freeSlots_;
    uint64_t membership_ = 0;

    std::vector<Entry> entries_;  // by column, then z
    std::vector<Column> columns_; // open addressing, a power of two long
    std::vector<int> wide_;       // in every answer
    float cell_ = 1.0f, invCell_ = 1.0f;
    float widestEntry_ = 0.0f; // the widest entry's widened radius
    bool built_ = false;
    uint64_t builtMembership_ = 0, builtSpheres_ = 0, builds_ = 0;
};
