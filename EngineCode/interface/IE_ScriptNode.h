// Nodes that run scripts: a Lua text for each of 18 events, run with the Lua
// global slf set to the node's name; the tick interval (TICKTIME); named
// methods; and the hot key (HOTKEY) whose code and modifier bits a node's key
// scripts fire for. The modifier bits must equal the desktop's exactly.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_SensNode.h"

// Modifier bits of a hot key, shared with the desktop's key state; 64 means
// that a shift key is down.
enum : uint8_t {
    kModRCtrl = 1,
    kModRAlt = 2,
    kModRShift = 4,
    kModLCtrl = 8,
    kModLAlt = 16,
    kModLShift = 32,
    kModShift = 64
};

class TScriptNode : public TSensNode {
    ZORV_ENGINE_CLASS(TScriptNode)
public:
    // The scripts in their field order.
    enum Script {
        scMouseClick,
        scMouseDblClick,
        scMouseDown,
        scLMouseDown,
        scMMouseDown,
        scRMouseDown,
        scMouseUp,
        scLMouseUp,
        scMMouseUp,
        scRMouseUp,
        scMouseOver,
        scMouseOut,
        scMouseWheelUp,
        scMouseWheelDown,
        scMouseMove,
        scKeyDown,
        scKeyUp,
        scTick,
        kScriptCount
    };
    // The property name of a script ("ONMOUSECLICK", ...).
    static const char* ScriptName(int script);

    TScriptNode() = default;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;

    bool HasWheelHandler() override;
    void OnWheelUp() override;
    void OnWheelDown() override;
    void OnMouseMove(int x, int y) override;
    void OnMouseOver() override;
    void OnMouseOut() override;
    bool OnMouseDown(int x, int y, int button) override;
    bool OnMouseUp(int x, int y, int button) override;
    void OnMouseClick(int x, int y, int button) override;
    void OnMouseDblClick(int x, int y, int button) override;
    bool OnKeyUp(int32_t key) override;
    bool OnKeyDown(int32_t key) override;
    // ONTICK runs every TICKTIME milliseconds (every tick with TICKTIME 0).
    // The tick has work while ONTICK is set or the countdown runs.
    void Tick(int32_t ms) override;
    const std::type_info& QuietTickClass() const override { return typeid(TScriptNode); }

    // A method name no level knows is reported.
    virtual void ExeMethod(const std::string& method);

    // Runs a non-empty text on behalf of the node.
    void RunScript(const std::string& text);
    // A name beginning with "ON" runs that event's script; others are methods.
    void CallMethod(const std::string& method);
    // Sets TICKTIME and restarts the countdown at it.
    void SetTickTime(int32_t ms);

    const std::string& GetScript(int script) const { return scripts_[script]; }
    int32_t TickTime() const { return tickTime_; }
    int32_t HotKeyCode() const { return hotKeyCode_; }
    uint8_t Modifiers() const { return modifiers_; }
    // The desktop keeps the state of the modifier keys here.
    void SetModifiers(uint8_t bits) { modifiers_ = bits; }

protected:
    void SetHotKeyCode(int32_t code) { hotKeyCode_ = code; }

private:
    // The script of an upper-cased property name, or -1.
    static int ScriptIndex(const std::string& name);
    // Runs the script when it is set; true when it ran.
    bool Run(int script);
    // ONMOUSEDOWN or ONMOUSEUP (`all`), then the button's own script.
    bool RunButtonScripts(int all, int button);
    bool KeyMatches(int32_t key) const;
    // Sets or clears the script level's tick work bit by ONTICK and the countdown.
    void NoteTickWork() { SetTickWork(twScript, countdown_ > 0 || !scripts_[scTick].empty()); }

    std::array<std::string, kScriptCount> scripts_;
    int32_t hotKeyCode_ = -1;
    uint8_t modifiers_ = 0;
    int32_t tickTime_ = 0;
    int32_t countdown_ = 0;
};

class THotKeyNode : public TScriptNode {
    ZORV_ENGINE_CLASS(THotKeyNode)
public:
    THotKeyNode() = default;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    void WriteProperties(std::string& file, const std::string& indent) override;
    const std::type_info& QuietTickClass() const override { return typeid(THotKeyNode); }

    // Parses "LCTRL+LALT+DELETE", "LSHIFT", "JOYSTICK_BUTTON7", ... into the
    // key code and the modifier bits. A part before a "+" that is no modifier
    // name is reported and stops the parse, the old key code staying; a key
    // name that is not known gives -1 (never fires).
    void SetHotKey(const std::string& text);
    const std::string& HotKey() const { return hotKey_; }

private:
    std::string hotKey_;
};
