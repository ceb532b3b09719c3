// The interface cursor: a position in interface units and the cursor images
// that the scripts place under the desktop control "CursorLayer", of which
// exactly one is shown at the position. Index 1 is the centred cursor: while
// it is selected the cursor reports (511, 383) and its image stays there,
// whatever x and y hold. Every MoveBy tells the scripts through
// iCursor.SetPos. The sequencer shows or hides "SequencerLayer".
// The layers are held by their reference numbers.
#pragma once
#include <cstdint>
#include <string>

class TRectNode;
class TSensNode;

class TICursor {
public:
    // Finds "CursorLayer" below the desktop and selects cursor 0.
    void Init();
    void SetCursor(int32_t index);
    // Selects the first image of that control name; a wrong name is reported
    // after the current name has changed.
    void Change(const std::string& name);
    void Show();
    void Hide();
    // Moves within 0..1023 and 0..767 and tells the scripts.
    void MoveBy(float dx, float dy);
    // Unbounded, the scripts not told.
    void SetX(int32_t value);
    void SetY(int32_t value);
    int32_t GetX() const;
    int32_t GetY() const;
    // From the stored position, also while the centred cursor is selected.
    int32_t DistanceTo(float a, float b) const;
    int32_t DistanceFromCentre() const { return DistanceTo(511, 383); }
    float X() const { return x_; }
    float Y() const { return y_; }
    int32_t Index() const { return index_; }
    TSensNode* Layer() const;
    // The start state: no layer, no selection, the centre.
    void Reset() { *this = TICursor(); }

private:
    void Place();

    uint32_t layerRef_ = 0;
    uint32_t currentRef_ = 0;
    int32_t index_ = -1;
    std::string name_;
    float x_ = 511, y_ = 383;
};

class TCursorSequencer {
public:
    // Finds "SequencerLayer" and its elements "Sequencer_1" to "Sequencer_7".
    void Init();
    void Show();
    void Hide();
    // Mouse movement in the Game mode; no effect.
    void Update(int32_t x, int32_t y) { (void)x, (void)y; }
    TSensNode* Layer() const;
    TSensNode* Element(int i) const; // 1 to 7
    void Reset() { *this = TCursorSequencer(); }

private:
    uint32_t layerRef_ = 0;
    uint32_t elementRefs_[7] = {};
};

TICursor& ICursor();
TCursorSequencer& CursorSequencer();
