#include "physics/PE_ObstacleIndex.h"

#include <algorithm>
#include <cmath>

#include "physics/PE_UnitAccess.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// A reach widened for the rounding of the caller's own test in floats, and
// of the grid's: a sphere that passes the caller's test passes the grid's.
float Widened(float reach) {
    return reach + std::fabs(reach) * 1.0e-5f + 2.0f;
}

bool Placeable(const TPhSphere& s) {
    const auto near = [](float v) {
        return std::isfinite(v) && std::fabs(v) <= TDynamicObstacleIndex::kFarCoordinate;
    };
    return near(s.centre.x) && near(s.centre.y) && near(s.centre.z) && std::isfinite(s.radius) &&
           s.radius <= TDynamicObstacleIndex::kWideRadius;
}

// The columns of a question beyond which it is cheaper to look at the whole list.
constexpr int64_t kMostColumns = 64;
constexpr int64_t kCellBias = int64_t{1} << 30;

// floor(v) for |v| below 2^62, without the call the library's floor is.
int64_t Floor(float v) {
    const auto i = static_cast<int64_t>(v);
    return v < static_cast<float>(i) ? i - 1 : i;
}

uint64_t ColumnKey(int64_t ix, int64_t iy) {
    return (static_cast<uint64_t>(ix + kCellBias) << 32) | static_cast<uint64_t>(iy + kCellBias);
}

size_t ColumnHash(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

TDynamicObstacleIndex& TDynamicObstacleIndex::Shared() {
    static TDynamicObstacleIndex index;
    return index;
}

bool& TDynamicObstacleIndex::Enabled() {
    static bool enabled = true;
    return enabled;
}

int TDynamicObstacleIndex::Enter(TBaseRenderUnit* unit) {
    auto [it, added] = slotOf_.try_emplace(unit, 0);
    if (!added) {
        ++holders_[it->second];
        return it->second;
    }
    int slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
        units_[slot] = unit;
        holders_[slot] = 1;
    } else {
        slot = static_cast<int>(units_.size());
        units_.push_back(unit);
        holders_.push_back(1);
    }
    it->second = slot;
    ++membership_;
    return slot;
}

void TDynamicObstacleIndex::Leave(TBaseRenderUnit* unit) {
    const auto it = slotOf_.find(unit);
    if (it == slotOf_.end()) return;
    const int slot = it->second;
    if (--holders_[slot] > 0) return;
    units_[slot] = nullptr;
    freeSlots_.push_back(slot);
    slotOf_.erase(it);
    ++membership_;
}

bool TDynamicObstacleIndex::Stale() const {
    return !built_ || builtMembership_ != membership_ || builtSpheres_ != BoundingSphereChanges();
}

const TDynamicObstacleIndex::Column* TDynamicObstacleIndex::FindColumn(uint64_t key) const {
    const size_t mask = columns_.size() - 1;
    for (size_t h = ColumnHash(key, mask);; h = (h + 1) & mask) {
        const Column& c = columns_[h];
        if (c.key == key) return &c;
        if (c.key == kNoColumn) return nullptr;
    }
}

void TDynamicObstacleIndex::Build() {
    entries_.clear();
    wide_.clear();
    float largest = 0.0f, widest = 0.0f;
    for (int slot = 0; slot < static_cast<int>(units_.size()); ++slot) {
        TBaseRenderUnit* u = units_[slot];
        if (!u) continue;
        TPhSphere s;
        if (!UnitMainSphere(u, s) || !Placeable(s)) {
            wide_.push_back(slot);
            continue;
        }
        const float reach = Widened(s.radius);
        entries_.push_back({0, s.centre.x, s.centre.y, s.centre.z, reach, slot});
        largest = std::max(largest, s.radius);
        widest = std::max(widest, reach);
    }
    // A cell as wide as the box of a question from a unit as large as the
    // largest: two or three cells across it.
    widestEntry_ = widest;
    cell_ = 150.0f + largest + widest;
    invCell_ = 1.0f / cell_;
    for (Entry& e : entries_)
        e.column = ColumnKey(Floor(e.x * invCell_), Floor(e.y * invCell_));
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.column < b.column || (a.column == b.column && a.z < b.z);
    });
    size_t room = 16;
    while (room < 2 * entries_.size())
        room *= 2;
    columns_.assign(room, Column{});
    for (size_t i = 0; i < entries_.size();) {
        size_t end = i + 1;
        while (end < entries_.size() && entries_[end].column == entries_[i].column)
            ++end;
        size_t h = ColumnHash(entries_[i].column, room - 1);
        while (columns_[h].key != kNoColumn)
            h = (h + 1) & (room - 1);
        columns_[h] = {entries_[i].column, static_cast<int>(i), static_cast<int>(end)};
        i = end;
    }
    built_ = true;
    builtMembership_ = membership_;
    builtSpheres_ = BoundingSphereChanges();
    ++builds_;
}

bool TDynamicObstacleIndex::Near(const D3DXVECTOR3& centre, float reach, std::vector<int>& slots) {
    if (!Enabled()) return false;
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z) ||
        !std::isfinite(reach) || std::fabs(reach) > kFarCoordinate)
        return false;
    if (Stale()) Build();
    const float own = Widened(reach);
    // Beyond the largest widened sphere and the widened reach, with room for
    // the rounding of the box's own bounds.
    const float half = widestEntry_ + own + 2.0f;
    int64_t lo[2], hi[2];
    const float c[2] = {centre.x, centre.y};
    for (int k = 0; k < 2; ++k) {
        if (std::fabs(c[k]) + half > 2.0f * kFarCoordinate) return false;
        lo[k] = Floor((c[k] - half) * invCell_);
        hi[k] = Floor((c[k] + half) * invCell_);
    }
    if ((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) > kMostColumns) return false;
    if (std::fabs(centre.z) + half > 2.0f * kFarCoordinate) return false;
    const float zlo = centre.z - half, zhi = centre.z + half;

    const Entry* all = entries_.data();
    for (int64_t ix = lo[0]; ix <= hi[0]; ++ix) {
        for (int64_t iy = lo[1]; iy <= hi[1]; ++iy) {
            const Column* col = FindColumn(ColumnKey(ix, iy));
            if (!col) continue;
            const Entry* e = std::partition_point(all + col->begin, all + col->end,
                                                  [zlo](const Entry& x) { return x.z < zlo; });
            for (const Entry* end = all + col->end; e != end && e->z <= zhi; ++e) {
                const float dx = centre.x - e->x, dy = centre.y - e->y, dz = centre.z - e->z;
                // A negative limit may let a sphere by that the caller's own
                // test then leaves: the answer only needs to hold all that pass.
                const float limit = e->reach + own;
                if (dx * dx + dy * dy + dz * dz < limit * limit) slots.push_back(e->slot);
            }
        }
    }
    slots.insert(slots.end(), wide_.begin(), wide_.end());
    return true;
}
