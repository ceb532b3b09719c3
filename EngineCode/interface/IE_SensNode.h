// A node that reacts: the visible, enabled, focused and ticked flags, the
// virtual event hooks, and the walks that carry keys, mouse buttons, moves
// and wheel steps through the tree, tick it, prepare it and draw it.
//
// Keys reach hidden nodes as long as they are enabled; buttons and the wheel
// go to the deepest, topmost node under the cursor (children first, last to
// first); moves reach every visible enabled node; the tick goes last to first
// through ticked children. Buttons are 0 left, 1 right, 2 middle.
#pragma once
#include <cstdint>
#include <typeinfo>

#include "interface/IE_SimpleNode.h"

// The dump filters of the interface tools: which nodes a tree dump writes.
enum TDumpFilter : int32_t {
    dfAll = 0,
    dfMouseWheel,
    dfKeyButton,
    dfMouseButton,
    dfMouseMove,
    dfPaint,
    dfTick
};
// "ALL", "MOUSEWELL", "KEYBUTTON", "MOUSEBUTTON", "MOUSEMOVE", "PAINT", "TICK".
const char* DumpFilterWord(int32_t filter);

class TSensNode : public TSimpleNode {
    ZORV_ENGINE_CLASS(TSensNode)
public:
    TSensNode() { SetKind(nkSens, true); }
    ~TSensNode() override { SetKind(nkSens, false); }
    // The node as a TSensNode, null when it is none (or null).
    static TSensNode* From(TSimpleNode* node) {
        return node && node->IsKind(nkSens) ? static_cast<TSensNode*>(node) : nullptr;
    }

    bool IncludeInDump() override;
    bool DumpChildren() override;
    void WriteProperties(std::string& file, const std::string& indent) override;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;

    virtual void SetVisible(bool visible);
    virtual bool HitTest();
    virtual bool HasWheelHandler();
    virtual void OnWheelUp();
    virtual void OnWheelDown();
    virtual void OnWheel(int step);
    virtual void OnMouseMove(int x, int y);
    virtual void OnMouseOver();
    virtual void OnMouseOut();
    virtual bool OnMouseDown(int x, int y, int button);
    // A release after a press on the node is a click, or a double click
    // while the desktop's double-click window is open.
    virtual bool OnMouseUp(int x, int y, int button);
    virtual void OnMouseClick(int x, int y, int button);
    virtual void OnMouseDblClick(int x, int y, int button);
    virtual bool OnKeyUp(int32_t key);
    virtual bool OnKeyDown(int32_t key);
    virtual void Tick(int32_t ms);
    // The class whose Tick does nothing while none of the node's tick work
    // bits (TickWork) is set: a class whose Tick is its base's names itself
    // here, as does a level that sets its bit whenever its tick has work. The
    // tick walk calls Tick of a node of such a class only while a bit is set,
    // and Tick of a node of any other class (one with a Tick of its own, which
    // does not name itself) every time. The class is told by its type, so that
    // a subclass without a class reference of its own is another class too.
    virtual const std::type_info& QuietTickClass() const { return typeid(TSensNode); }
    virtual void Render();
    // Rebuilds pending geometry in drawing classes.
    virtual void Prepare();

    // The walks; each starts at this node.
    TSensNode* DispatchKey(int32_t key, bool up);
    // action 0 down, 1 up.
    TSensNode* DispatchMouseButton(int x, int y, int action, int button);
    void DispatchMouseMove(int x, int y);
    TSensNode* DispatchWheel(int step);
    void TickTree(int32_t ms);
    void RenderTree();
    // Draws the visible children named "CursorLayer" again, above the rest.
    void RenderCursorLayer();
    void PrepareTree(bool all);

    bool Visible() const { return visible_; }
    bool Enabled() const { return enabled_; }
    bool Focused() const { return focused_; }
    bool Ticked() const { return ticked_; }
    void SetEnabled(bool on) { enabled_ = on; }
    void SetFocused(bool on) { focused_ = on; }
    void SetTicked(bool on) { ticked_ = on; }
    bool Pressed() const { return pressed_; }
    bool Over() const { return over_; }

protected:
    // The levels whose tick has work to do. A level sets its bit when its
    // state gives its tick something to do and clears it when its tick would
    // do nothing; a bit set while there is nothing to do only costs a call.
    enum TickWork : uint8_t { twScript = 1, twFade = 2, twFlash = 4, twTurn = 8 };
    void SetTickWork(TickWork bit, bool on) {
        tickWork_ = static_cast<uint8_t>(on ? tickWork_ | bit : tickWork_ & ~bit);
    }

private:
    // Whether the dump filter of the interface tools passes the node's own
    // line, or its children.
    bool PassesDumpFilter(bool children) const;
    // The flag of a property name of this level (upper-cased), or null.
    uint8_t* Flag(const std::string& name);
    // The child at i, or null when the list has changed under a walk (a
    // script deleted children) or the child is no reacting node.
    TSensNode* SensChild(int i);
    // Replaces twClassUnknown by twAlways for a node whose class does not
    // tick quietly (QuietTickClass), at the node's first tick walk.
    void LearnTickClass();

    uint8_t visible_ = 1;
    uint8_t enabled_ = 1;
    uint8_t focused_ = 1;
    uint8_t ticked_ = 1;
    uint8_t pressed_ = 0;
    uint8_t over_ = 0;
    // The TickWork bits, and twAlways for a node that is ticked every time;
    // twClassUnknown until the first tick walk asks the class. Read by the
    // tick walk with the flags and the child list, on the node's line.
    static constexpr uint8_t twAlways = 0x40, twClassUnknown = 0x80;
    uint8_t tickWork_ = twClassUnknown;
};
