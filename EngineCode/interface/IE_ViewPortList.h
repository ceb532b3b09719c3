// The interface's 3-D views (talking heads, turning items, ships, videos),
// one render unit per model name, each drawn through its own viewport entry
// and camera of the render engine. An entry's position is its viewport
// index: the list is never compacted.
//
// The list reaches the render engine through IViewportScenes, so that the
// steps it takes can be recorded; the render engine's own form is the
// default. Without a render engine (tools, headless tests) no unit is made
// and the list keeps only what each view was asked to be.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class IGameEvent;

// A rectangle in interface units.
struct TViewPortRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TViewPortRect&) const = default;
};

// What the list asks of the render engine; units are held by their
// reference numbers.
class IViewportScenes {
public:
    virtual ~IViewportScenes() = default;
    // A multi-purpose unit named so under the render engine root, prepared as
    // the root of a new viewport entry (its index in `viewport`), and the
    // camera "<name>_<index>" with mouse control allowed. 0 without a render
    // engine.
    virtual uint32_t CreateUnit(const std::string& name, int& viewport) = 0;
    // The entry's camera gets the field of view and is set on the entry.
    virtual void SetCamera(int viewport, float fovDegrees) = 0;
    virtual void AddHead(uint32_t unit, const std::string& mesh, const std::string& part,
                         int viewport) = 0;
    virtual void AddItem(uint32_t unit, const std::string& mesh, const std::string& part,
                         int viewport) = 0;
    virtual void AddShip(uint32_t unit, const std::string& mesh, int viewport) = 0;
    // The unit's child of that name plays from the start, looping or not.
    virtual void Play(uint32_t unit, const std::string& part, bool loop) = 0;
    // Whether the unit has a child whose name contains the text (exactly
    // equal with `whole`).
    virtual bool HasChild(uint32_t unit, const std::string& text, bool whole) = 0;
    virtual void SetRect(int viewport, const TViewPortRect& rect) = 0;
    virtual void SetVisible(uint32_t unit, bool visible) = 0;
    // Draws the unit's tree into its viewport now.
    virtual void Render(uint32_t unit) = 0;
    virtual void Kill(uint32_t unit) = 0;
    virtual void SetVideoEndEvent(uint32_t unit, IGameEvent* event) = 0;
};

struct TViewPortEntry {
    std::string name;
    int kind = 0;       // 0 head, 1 item, 2 ship, 3 video
    std::string prefix; // "vpSelf_" or "vpExt_"
    TViewPortRect rect;
    bool loop = false;
    bool visible = false;
    uint32_t unit = 0; // the render unit, by reference; 0 without one
    int viewport = -1; // the render engine's viewport entry
};

class TViewPortList {
public:
    // A hidden, looping view of kind `classWord` ("head", "item", "ship" or
    // "video") at (1, 1)-(2, 2) with the "vpSelf_" prefix. The object word
    // must be "self" or "ext"; a wrong word is a fatal report, and a wrong
    // class word gives a head after its report.
    void PreloadMesh(const std::string& name, const std::string& objectWord,
                     const std::string& classWord);
    // The view of that name, made when new (prefix selector 0 "vpSelf_",
    // 1 "vpExt_"), takes the rectangle and the visibility; its index.
    int SetViewPort(const std::string& name, const TViewPortRect& rect, bool loop, int kind,
                    int prefix, bool visible);
    // For an index >= 0 the view and its whole subtree are hidden.
    void Hide(int index);
    // For an index >= 0 the view takes the rectangle and is drawn at once.
    void SetRect(int index, const TViewPortRect& rect);
    // The index of the first view of that name, or -1.
    int Find(const std::string& name) const;
    // The view's unit reference; an index outside the list is fatal (0).
    uint32_t GetUnit(int index) const;
    // The first video of the view's tree fires the event when it ends (null:
    // none).
    void SetVideoEndEvent(int index, IGameEvent* event);
    // Kills every unit with a child whose name holds the prefix (0 "vpSelf_",
    // 1 "vpExt_"); their entries keep their places but no longer answer Find.
    void KillByPrefix(int prefix);

    const std::vector<TViewPortEntry>& Entries() const { return entries_; }
    // Kills the units of both prefixes and forgets every entry.
    void Clear();
    // The render engine's form when null.
    void SetScenes(IViewportScenes* scenes) { scenes_ = scenes; }

private:
    IViewportScenes& Scenes() const;
    void Build(TViewPortEntry& e, int kind);

    std::vector<TViewPortEntry> entries_;
    IViewportScenes* scenes_ = nullptr;
};

// The list made by CreateInterfaceObjects.
TViewPortList& ViewPortList();
