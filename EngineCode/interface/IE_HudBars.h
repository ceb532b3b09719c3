// Head-up display widgets that show values of game objects: the two-part
// value bar and its gauge variants, the speed and range labels, and the
// stacking lists of enemies, friends, targets and missions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_LabelNode.h"

class TBaseGameObject;

// A bar of two children, "Bar_1" (the value) and "Bar_2" (the rest), laid
// out side by side every tick, coloured by how full it is.
class TActiveHelperBar : public TMegaButton {
    ZORV_ENGINE_CLASS(TActiveHelperBar)
public:
    enum : uint8_t { btLeftRight = 0, btRightLeft, btUpDown, btDownUp };
    TActiveHelperBar() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    // Replaces the inherited tick: the value, then the layout.
    void Tick(int32_t ms) override;
    // Reads the value from what the bar shows; nothing here.
    virtual void UpdateValue() {}

    float Value() const { return value_; }
    void SetValue(float v) { value_ = v; }
    uint8_t Direction() const { return direction_; }

protected:
    // The level's fault, to the error router with "m".
    void Fault(const char* cls, const std::string& name, const std::string& value) const;

private:
    TImageNode* Bar(uint32_t& ref, const char* name);

    uint8_t direction_ = btLeftRight;
    float value_ = 0;
    uint32_t bar1_ = 0, bar2_ = 0;
    // _100, _50, _25 of each bar.
    uint32_t colours_[2][3] = {};
};

// A bar of one gauge of a game object (PARAMID of OBJPOINTER).
class TAHObjParamBar : public TActiveHelperBar {
    ZORV_ENGINE_CLASS(TAHObjParamBar)
public:
    TAHObjParamBar() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    // The gauge's current value over its maximum (0 for a maximum of 0).
    void UpdateValue() override;

private:
    // With both PARAMID and OBJPOINTER, the gauge becomes the node's object.
    void Resolve();
    std::string paramId_, objectRef_;
};

// The sum of a game object's shield, armor and durability; a falling value
// flashes the third child of the bar's parent.
class TAHObjComplexParamBar : public TActiveHelperBar {
    ZORV_ENGINE_CLASS(TAHObjComplexParamBar)
public:
    TAHObjComplexParamBar() = default;
    void UpdateValue() override;
    bool Low() const { return low_; }

private:
    float prevValue_ = -1;
    bool low_ = true;
};

// The bound object's speed, rounded.
class TAHSpeed : public TMegaButton {
    ZORV_ENGINE_CLASS(TAHSpeed)
public:
    TAHSpeed() = default;
    bool SetProperty(const std::string& name, const std::string& value) override;
    void Tick(int32_t ms) override;
};

// The bound object's hex range from the player's ship; a second object is kept.
class TAHRange : public TMegaButton {
    ZORV_ENGINE_CLASS(TAHRange)
public:
    TAHRange() = default;
    void Free() override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    void Tick(int32_t ms) override;
    TEngineObject* Object2() const;

private:
    uint32_t object2_ = 0;
};

// A list of items stacked downward from its top; lists stack upward on the
// control below them (FOOTCONTROL).
class TListNode : public TLabelNode {
    ZORV_ENGINE_CLASS(TListNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TListNode); }
    TListNode() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // CLEAR and REFRESH.
    void ExeMethod(const std::string& method) override;
    // The items below the removed one move up; then Refresh.
    void RemoveChild(TSimpleNode* node) override;

    // A new item of CHILDCLASS from CHILDPATTERN for the game object of that
    // name, flashing for ADDTIME; the new child.
    virtual TSimpleNode* AddItem(const std::string& name);
    virtual TSimpleNode* FindItem(const std::string& name);
    // The items' images, the list's place above its foot, the head list.
    void Refresh();

protected:
    const std::string& Prefix() const { return prefix_; }
    int32_t AddTime() const { return addTime_; }
    int32_t CompleteTime() const { return completeTime_; }
    // The panels of an item that show its object: the flash panel flashes,
    // the text panel shows the object's "name", the bar shows the object.
    void FillItem(TSimpleNode* item, const char* flash, const char* text, const char* bar);

private:
    TSimpleNode* Bound(uint32_t& ref, const std::string& name);

    int32_t addTime_ = 5000, completeTime_ = 5000;
    std::string prefix_, childPattern_, childClass_ = "TMegaButton", bodyImage_, footImage_;
    int32_t footImageHeight_ = 0, footDistance_ = 0;
    std::string footName_, headName_;
    uint32_t foot_ = 0, head_ = 0;
};

class TEnemyList : public TListNode {
    ZORV_ENGINE_CLASS(TEnemyList)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TEnemyList); }
    TSimpleNode* AddItem(const std::string& name) override;
    TSimpleNode* FindItem(const std::string&) override { return nullptr; }
};

class TFriendList : public TListNode {
    ZORV_ENGINE_CLASS(TFriendList)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TFriendList); }
    TSimpleNode* AddItem(const std::string& name) override;
    TSimpleNode* FindItem(const std::string&) override { return nullptr; }
};

class TTargetList : public TListNode {
    ZORV_ENGINE_CLASS(TTargetList)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TTargetList); }
    bool SetProperty(const std::string& name, const std::string& value) override;
    // SELECTNEXT: the next item's object becomes the player's selection.
    void ExeMethod(const std::string& method) override;
    TSimpleNode* AddItem(const std::string& name) override;
    TSimpleNode* FindItem(const std::string&) override { return nullptr; }
    int32_t Current() const { return current_; }

private:
    uint32_t iconColor_ = 0xFFFFFFFF;
    int32_t current_ = -1;
};

// Mission lines: a new one lights its indicator while it flashes; a
// completed one flashes, lights another and then goes.
class TMissionList : public TListNode {
    ZORV_ENGINE_CLASS(TMissionList)
public:
    TMissionList();
    bool SetProperty(const std::string& name, const std::string& value) override;
    // Completed items are freed here, outside their own tick.
    void Tick(int32_t ms) override;
    TSimpleNode* AddItem(const std::string& name) override;
    void Complete(const std::string& name);

private:
    std::string missionText_;
    std::string addMsgId_, completeMsgId_;
    std::vector<uint32_t> done_; // completed items to free
};

// Registers the classes of this unit by name.
void RegisterHudBarClasses();
