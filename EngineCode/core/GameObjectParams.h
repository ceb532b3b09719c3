// The values of the object tree: numbers, integers, texts, links to tree
// nodes and to any engine object, methods, vectors, and gauges that move
// towards a maximum at a rate.
//
// Each kind overrides the tree's text access (stringUpdate, stringValue,
// singleValue), its mirroring into Lua (UpdateToScript writes the value into
// the Lua variable, UpdateToEngine reads it back through the script value
// reader) and CopyTo, which copies the value into a node of the same kind.
// Kinds with children build them in Create; a pooled node gets the ones it
// lacks in Init. The kinds every game object and event is made of (numbers,
// texts, integers, free links) keep their freed blocks for the next node of
// their kind and cut new ones from runs (core/KeptBlocks.h): a pool's growth
// makes them by the ten thousand.
#pragma once
#include <bit>
#include <cstdint>
#include <functional>
#include <string>

#include "core/BaseGameObject.h"
#include "core/KeptBlocks.h"

class TGameEvent;
class TGameLinker;
class TGameObjectParamTick;

// The one event that sleeps in the tick list until a node changes, held by
// the node (by the event's reference number: an event that went is not found
// under its number) and woken once by the node's Wake.
class TSleeperSlot {
public:
    // Holds `ev`, unless the slot holds another event that is still there:
    // false then.
    bool Take(TGameEvent* ev);
    bool Holds() const { return ev_ != nullptr; }
    // Wakes the event held, if it is still there, and empties the slot.
    void WakeHeld();

private:
    TGameEvent* ev_ = nullptr;
    uint32_t ref_ = 0;
};

// Common base of the single values: reads its Lua value as text.
class TGameObjectBaseParam : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TGameObjectBaseParam)
public:
    using TBaseGameObject::TBaseGameObject;
    TGameObjectBaseParam() = default;
    void UpdateToEngine(const std::string& luaName) override;
};

// A single float (0 at creation), written to Lua in the default real text
// (" 5.00000000000000E-0001" for 0.5).
class TGameObjectSubParam : public TGameObjectBaseParam {
    ZORV_ENGINE_CLASS(TGameObjectSubParam)
public:
    ZORV_KEPT_BLOCKS(TGameObjectSubParam)
    // A number fills two lines (see the static_assert by its code): its
    // blocks start on a line, so that a walk of a whole node reads two.
    static constexpr size_t kKeptLineStart = 0;
    TGameObjectSubParam() = default;
    TGameObjectSubParam(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    virtual void setValue(float value) { Store(value); }
    float singleValue() override { return value_; }
    void stringUpdate(const std::string& text) override;
    std::string stringValue() override;
    void UpdateToScript(const std::string& luaName) override;
    // Copies the stored value as it is, without the destination's setValue.
    void CopyTo(TBaseGameObject* dest) override;
    float Value() const { return value_; }

protected:
    // Every change of the value goes through here: a parent asleep (a gauge
    // at rest) is woken when the stored bits change (storing the value it
    // holds changes nothing a sleeper reads).
    void Store(float value) {
        const bool changed = std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(value_);
        value_ = value;
        if (!changed) return;
        NoteValueChange();
        if (parent_ && parent_->Asleep()) parent_->Wake();
    }
    float value_ = 0;
};

// A float kept between a lower and an upper bound (-1e9 and 1e9 at creation).
class TGameObjectCurSubParam : public TGameObjectSubParam {
    ZORV_ENGINE_CLASS(TGameObjectCurSubParam)
public:
    TGameObjectCurSubParam() = default;
    TGameObjectCurSubParam(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void setValue(float value) override;
    float UpperBound() const { return upper_; }
    float LowerBound() const { return lower_; }
    void SetUpperBound(float v) { upper_ = v; }
    void SetLowerBound(float v) { lower_ = v; }

private:
    void ResetBounds();
    float upper_ = 1e9f;
    float lower_ = -1e9f;
};

// A gauge's maximum: setting it makes it the upper bound of the sibling
// "cur" (the current value is not clamped at that moment).
class TGameObjectMaxSubParam : public TGameObjectSubParam {
    ZORV_ENGINE_CLASS(TGameObjectMaxSubParam)
public:
    TGameObjectMaxSubParam() = default;
    TGameObjectMaxSubParam(const std::string& name, TBaseGameObject* parent);
    void setValue(float value) override;
};

// A text. Written to Lua as a long-bracket string of the level the text
// cannot close (a quoted string when it holds a carriage return or a zero
// byte), so any text reads back unchanged.
class TGameObjectStringParam : public TGameObjectBaseParam {
    ZORV_ENGINE_CLASS(TGameObjectStringParam)
public:
    ZORV_KEPT_BLOCKS(TGameObjectStringParam)
    // A change of the text reads the text and the parent (to wake it), which
    // lie together from the parent on: the blocks start the parent on a line.
    static constexpr size_t kKeptLineStart = 104;
    TGameObjectStringParam() = default;
    TGameObjectStringParam(const std::string& name, TBaseGameObject* parent,
                           const std::string& value = "");
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // A parent asleep (an event whose code this is) is woken.
    virtual void setValue(const std::string& text) {
        value_ = text;
        NoteValueChange();
        if (parent_ && parent_->Asleep()) parent_->Wake();
    }
    void stringUpdate(const std::string& text) override { setValue(text); }
    std::string stringValue() override { return value_; }
    void UpdateToScript(const std::string& luaName) override;
    void CopyTo(TBaseGameObject* dest) override;
    // What CopyTo does into `dest`, a text of this very class: the copy of
    // an event's code into another event's, whose classes the events know,
    // reads neither text's first line (the class).
    void CopyTextTo(TGameObjectStringParam* dest) const {
        dest->value_ = value_;
        dest->NoteValueChange();
        if (dest->parent_ && dest->parent_->Asleep()) dest->parent_->Wake();
    }
    const std::string& Value() const { return value_; }

private:
    std::string value_;
};

// A 32-bit integer, read from decimal or "$" and hexadecimal text (so object
// references fit); written to Lua as a string.
class TGameObjectIntParam : public TGameObjectBaseParam {
    ZORV_ENGINE_CLASS(TGameObjectIntParam)
public:
    ZORV_KEPT_BLOCKS(TGameObjectIntParam)
    // Two lines, as a number.
    static constexpr size_t kKeptLineStart = 0;
    TGameObjectIntParam() = default;
    TGameObjectIntParam(const std::string& name, TBaseGameObject* parent, int32_t value = 0);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // Like a number, a change wakes a sleeping parent.
    virtual void setValue(int32_t value) {
        if (value == value_) return;
        value_ = value;
        NoteChange();
        if (parent_ && parent_->Asleep()) parent_->Wake();
    }
    void stringUpdate(const std::string& text) override;
    std::string stringValue() override { return std::to_string(value_); }
    float singleValue() override { return static_cast<float>(value_); }
    void UpdateToScript(const std::string& luaName) override;
    void CopyTo(TBaseGameObject* dest) override;
    void Inc() {
        ++value_;
        NoteChange();
        if (parent_ && parent_->Asleep()) parent_->Wake();
    }
    int32_t Value() const { return value_; }

private:
    int32_t value_ = 0;
};

// An integer that is never saved (an event's "active").
class TGameObjectIntNonSavedParam : public TGameObjectIntParam {
    ZORV_ENGINE_CLASS(TGameObjectIntNonSavedParam)
public:
    TGameObjectIntNonSavedParam() = default;
    TGameObjectIntNonSavedParam(const std::string& name, TBaseGameObject* parent,
                                int32_t value = 0);
    void UpdateToScript(const std::string&) override {}
    void UpdateToEngine(const std::string&) override {}
};

// A link by name to a child of a given list, the associative table (set by
// the owner after construction). A name not found there is resolved on the
// next tick of the list "linked" through the child "linker". The link
// subscribes to the linked node and clears itself when that node is deleted
// or freed.
//
// A link is no list: its one child, the linker, hangs below it (its parent is
// the link, Find("linker") gives it) without a child list, and goes with the
// link when the link is deleted or freed.
class TGameObjectLinkParam : public TGameObjectBaseParam {
    ZORV_ENGINE_CLASS(TGameObjectLinkParam)
public:
    TGameObjectLinkParam() = default;
    TGameObjectLinkParam(const std::string& name, TBaseGameObject* parent,
                         TBaseGameObject* table = nullptr);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;

    virtual void setValue(TBaseGameObject* node);
    virtual TBaseGameObject* getValue();
    void stringUpdate(const std::string& name) override;
    std::string stringValue() override;
    void UpdateToScript(const std::string& luaName) override;
    void CopyTo(TBaseGameObject* dest) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    TBaseGameObject* Find(const std::string& name) override;
    void Delete() override;

    // The list whose children the names are looked up in (nil when unset or freed).
    TBaseGameObject* Table() const;
    void SetTable(TBaseGameObject* table);
    TGameLinker* Linker();

    void Free() override;

protected:
    // The table check of stringUpdate: without a table, reports `who` + ".stringUpdate
    // error" and the rest of the message; false then.
    bool CheckTable(const char* who);

private:
    void MakeLinker();

    TBaseGameObject* linked_ = nullptr;
    // The table and the linker by reference number, looked up at use, so a
    // freed one is seen as missing instead of dangling.
    uint32_t tableRef_ = 0;
    uint32_t linkerRef_ = 0;
};

// A link that is always resolved through the linker, on the next tick of
// the list "linked".
class TGameObjectDelayedLinkParam : public TGameObjectLinkParam {
    ZORV_ENGINE_CLASS(TGameObjectDelayedLinkParam)
public:
    TGameObjectDelayedLinkParam() = default;
    TGameObjectDelayedLinkParam(const std::string& name, TBaseGameObject* parent,
                                TBaseGameObject* table = nullptr);
    void stringUpdate(const std::string& name) override;
};

// A link to any engine object, given by reference; not saved. It clears
// itself when the object is freed.
class TGameObjectFreeLink;

// Told by a free link whenever its target changes (set, unlinked because the
// target went, reset for a new use from its pool).
class IFreeLinkWatcher {
public:
    virtual void LinkChanged(const TGameObjectFreeLink* link) = 0;

protected:
    ~IFreeLinkWatcher() = default;
};

class TGameObjectFreeLink : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TGameObjectFreeLink)
public:
    ZORV_KEPT_BLOCKS(TGameObjectFreeLink)
    // A change of the link and its target's end read the node's first line
    // (its table, its subscribers) and the parent, the marks, the target and
    // the watcher, which lie together from the parent on: the blocks start
    // the parent on a line, so that they read two lines where they read three.
    static constexpr size_t kKeptLineStart = 104;
    TGameObjectFreeLink() = default;
    TGameObjectFreeLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    virtual void setValue(TEngineObject* obj);
    TEngineObject* getValue() const { return linked_; }
    // A reference number as text; 0 unlinks, a number naming no live object
    // is the fatal report "Invalid object reference: <n>".
    void stringUpdate(const std::string& text) override;
    std::string stringValue() override;
    void UpdateToScript(const std::string&) override {}
    void UpdateToEngine(const std::string&) override {}
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;
    // The one watcher told of the link's changes from now on (in place of
    // any earlier one): `watcher` is the face of the object `obj`, which is
    // told only while it lives under the reference number it has now.
    void SetWatcher(IFreeLinkWatcher* watcher, const TEngineObject* obj);

private:
    void Changed();

    TEngineObject* linked_ = nullptr;
    IFreeLinkWatcher* watcher_ = nullptr;
    const TEngineObject* watcherObj_ = nullptr;
    uint32_t watcherRef_ = 0;
};

// A method that Execute calls (no Lua results).
class TGameObjectMethodParam : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TGameObjectMethodParam)
public:
    using TBaseGameObject::TBaseGameObject;
    TGameObjectMethodParam() = default;
    void setValue(std::function<void()> method) { method_ = std::move(method); }
    int Execute(lua_State* L) override;

private:
    std::function<void()> method_;
};

// Three sub-parameters "x", "y", "z".
class TGameObjectVectorParam : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectVectorParam)
public:
    TGameObjectVectorParam() = default;
    TGameObjectVectorParam(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void GetVector(float& x, float& y, float& z);
    void SetVector(float x, float y, float z);

private:
    void MakeChildren();
};

// A gauge: "max", "cur" (at least 0, at most "max"), "speed" in units per
// second and the tick event "onTick" that moves "cur" towards "max" (a
// positive speed) or 0 (a negative one) and rests there. Its text is that
// of "cur".
class TGameObjectParam : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectParam)
public:
    TGameObjectParam() = default;
    TGameObjectParam(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void stringUpdate(const std::string& text) override;
    std::string stringValue() override;
    // One step of `ms` milliseconds (the tick event's handler).
    virtual void OnTick(float ms);

    TGameObjectMaxSubParam* Max();
    TGameObjectCurSubParam* Cur();
    TGameObjectSubParam* Speed();
    TGameObjectParamTick* TickEvent();
    // A gauge whose tick finds it at rest puts its tick event to sleep in
    // the tick list; a change of "cur", "max" or "speed", or of its child
    // list, wakes it (and the event) again.
    void Wake() override;
    // `ev` (asleep while the gauge is not full) is woken by the first change
    // of the gauge that leaves "cur" equal to "max", or "cur" or "max"
    // missing. False when the gauge already holds another event for that.
    bool WakeWhenFull(TGameEvent* ev);
    // Whether "cur" equals "max", or either is missing (or of another
    // class); looked up without a fault.
    bool Filled();

protected:
    virtual void MakeChildren();
    // Whether a tick would change nothing however long it is, as long as
    // "cur", "max" and "speed" keep their values.
    virtual bool AtRest();

private:
    void Sleep(TGameObjectParamTick* tick);

    // The event put to sleep, by reference number.
    TGameObjectParamTick* sleptEvent_ = nullptr;
    uint32_t sleptRef_ = 0;
    // The event that waits for the gauge to be full.
    TSleeperSlot whenFull_;
    TChildCache<TGameObjectMaxSubParam> max_;
    TChildCache<TGameObjectCurSubParam> cur_;
    TChildCache<TGameObjectSubParam> speed_;
    TChildCache<TGameObjectParamTick> tick_;
};

// A gauge with the sub-parameters "incSpeed" and "decSpeed".
class TGameObjectIncDecParam : public TGameObjectParam {
    ZORV_ENGINE_CLASS(TGameObjectIncDecParam)
public:
    TGameObjectIncDecParam() = default;
    TGameObjectIncDecParam(const std::string& name, TBaseGameObject* parent);

protected:
    void MakeChildren() override;
};

// The engine gauge: a changed "cur" becomes the wanted speed of its game
// object's physics (the player's ship also gets its engine power from "max").
class TGameObjectParamP_engine : public TGameObjectParam {
    ZORV_ENGINE_CLASS(TGameObjectParamP_engine)
public:
    TGameObjectParamP_engine() = default;
    TGameObjectParamP_engine(const std::string& name, TBaseGameObject* parent);
    void OnTick(float ms) override;
    float LastPushed() const { return lastPushed_; }

protected:
    bool AtRest() override;

private:
    float lastPushed_ = 0;
};

// The versatility gauge: a changed "cur" becomes the versatility of the
// player's ship.
class TGameObjectParamP_versatility : public TGameObjectParam {
    ZORV_ENGINE_CLASS(TGameObjectParamP_versatility)
public:
    TGameObjectParamP_versatility() = default;
    TGameObjectParamP_versatility(const std::string& name, TBaseGameObject* parent);
    void OnTick(float ms) override;
    float LastPushed() const { return lastPushed_; }

protected:
    bool AtRest() override;

private:
    float lastPushed_ = 0;
};

// Two sub-parameters "min" and "max", made by both constructors.
class TGameMinMaxParam : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameMinMaxParam)
public:
    TGameMinMaxParam() = default;
    TGameMinMaxParam(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;

private:
    void MakeChildren();
};

// The min/max ranges of a mesh description's physics.
class TGameMinMaxPhysicParams : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameMinMaxPhysicParams)
public:
    TGameMinMaxPhysicParams() = default;
    TGameMinMaxPhysicParams(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;

private:
    void MakeChildren();
};

// The thirteen gauges of a game object.
class TGameObjectParams : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectParams)
public:
    TGameObjectParams() = default;
    TGameObjectParams(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // Ticks off for "sensibility", "invisibility", "damagefactor",
    // "defencefactor", "capacity"; on for the other eight.
    void SetupTicks();

private:
    void MakeChildren();
};

// Registers the value classes (also done when the unit starts).
void RegisterParamClasses();

// The object a reference text from a script names, in `out`: "0" names nil.
// False when it names none: bad text is brels2i's fatal report, a number no
// live object has the fatal report "Invalid object reference: <n> <context>".
bool ObjectFromRefText(const std::string& text, const std::string& context, TEngineObject*& out);
