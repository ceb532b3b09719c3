// Property animators: invisible script nodes that, while running, move one
// numeric property of another node (the CONTROL) from BEGINVALUE to ENDVALUE
// over TIME milliseconds, shaped by a curve (FUNCTION), optionally waiting
// ACTIVATIONTIME first, repeating (REPEAT, 0 for endless), reversing between
// runs (REVERSE) and, when the animation ends, running ONVARCOMPLETE as plain
// Lua and starting the sibling animator NEXTVAR in the same tick.
//
// Scripts start and stop them with the methods "STARTVAR" and "STOPVAR" and
// pause them with PAUSE. Progress and values are single-precision fields whose
// expressions are computed in extended precision, so a straight line over
// 1000 ms gives exactly 10, 20, ... 100 on 100 ms ticks. CONTROL and NEXTVAR
// are held by their reference numbers: a released node is simply gone. A
// CONTROL of a class without the animated property is left alone.
#pragma once
#include <cstdint>
#include <string>

#include "interface/IE_ScriptNode.h"

class TVariator : public TScriptNode {
    ZORV_ENGINE_CLASS(TVariator)
public:
    enum Function : uint8_t { fnExternal = 0, fnLine, fnSqr, fnSqrt, fnSin, fnLambda };

    // Hidden, disabled, not focused and not ticked until started.
    TVariator();

    void Tick(int32_t ms) override;
    void ExeMethod(const std::string& method) override;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    void WriteProperties(std::string& file, const std::string& indent) override;

    // BEGINVALUE + Curve(t) * (ENDVALUE - BEGINVALUE); the animator classes
    // also apply it to their CONTROL.
    virtual float CurrentValue();

    void Start();
    void Stop();
    // Pausing a running animator freezes it; resuming a paused one goes on.
    void SetPause(bool on);
    // The curve at t (0..1); EXTERNAL asks Lua: vpr=<t>, then vpr=<EXTFUNC>.
    long double Curve(float t);

    void SetControlName(const std::string& name);
    void SetFunctionName(const std::string& name);
    void SetNextVarName(const std::string& name);

    TSimpleNode* Control() const;
    TVariator* NextVar() const;
    float Progress() const { return t_; }
    bool Forward() const { return direction_ != 0; }
    bool Paused() const { return paused_ != 0; }
    int32_t BeginValue() const { return beginValue_; }
    int32_t EndValue() const { return endValue_; }
    uint8_t FunctionKind() const { return function_; }

protected:
    void SetControl(TSimpleNode* node);
    // The CONTROL when it is of the class, else null.
    template <class T> T* ControlAs() const { return dynamic_cast<T*>(Control()); }
    // A value cut toward zero to an integer property (held within 32 bits).
    static int32_t Trunc(float v);
    // The colour animators read and write BEGINVALUE and ENDVALUE as hex.
    virtual bool HexValues() const { return false; }

private:
    uint8_t direction_ = 1;
    int32_t runsLeft_ = 0;
    int32_t activation_ = 0;
    int32_t remaining_ = 0;
    float t_ = 0;
    int32_t time_ = 1000;
    int32_t activationTime_ = 0;
    uint8_t function_ = fnLine;
    std::string extFunc_;
    int32_t repeat_ = 1;
    uint8_t reverse_ = 0;
    std::string onComplete_;
    uint32_t nextVarRef_ = 0;
    uint8_t paused_ = 0;
    uint32_t controlRef_ = 0;
    int32_t beginValue_ = 0;
    int32_t endValue_ = 100;
};

// The integer and scalar animators, each applying the value to one property.
#define ZORV_VARIATOR_CLASS(cls, base)                                                             \
    class cls : public base {                                                                      \
        ZORV_ENGINE_CLASS(cls)                                                                     \
    public:                                                                                        \
        float CurrentValue() override;                                                             \
    };
ZORV_VARIATOR_CLASS(TVarTop, TVariator)
ZORV_VARIATOR_CLASS(TVarLeft, TVariator)
ZORV_VARIATOR_CLASS(TVarWidth, TVariator)
ZORV_VARIATOR_CLASS(TVarHeight, TVariator)
// OPACITY := v / 100.
ZORV_VARIATOR_CLASS(TVarOpacity, TVariator)
// ANGLE := v / 1000: the values are thousandths of a radian.
ZORV_VARIATOR_CLASS(TVarAngle, TVariator)
ZORV_VARIATOR_CLASS(TVarImageTop, TVariator)
ZORV_VARIATOR_CLASS(TVarImageLeft, TVariator)
ZORV_VARIATOR_CLASS(TVarImageWidth, TVariator)
ZORV_VARIATOR_CLASS(TVarImageHeight, TVariator)
// FONTSIZE of a label (the text is not laid out again).
ZORV_VARIATOR_CLASS(TVarFontSize, TVariator)

// Blends ARGB colours: BEGINVALUE and ENDVALUE are eight hex digits, alpha
// first (six digits leave the alpha 0); each channel moves along the curve.
class TVarColor : public TVariator {
    ZORV_ENGINE_CLASS(TVarColor)
public:
    float CurrentValue() override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    // The colour at the current progress.
    uint32_t Blend();

protected:
    bool HexValues() const override { return true; }
    // Puts the blended colour on the CONTROL: the fill colour here.
    virtual void ApplyColor(uint32_t color);
};

#define ZORV_VARCOLOR_CLASS(cls)                                                                   \
    class cls : public TVarColor {                                                                 \
        ZORV_ENGINE_CLASS(cls)                                                                     \
    protected:                                                                                     \
        void ApplyColor(uint32_t color) override;                                                  \
    };
ZORV_VARCOLOR_CLASS(TVarFrameColor)
ZORV_VARCOLOR_CLASS(TVarImageColor)
// The label's text colour.
ZORV_VARCOLOR_CLASS(TVarTextColor)

// The game camera's field of view := v; its own CONTROL.
class TVarFOV : public TVariator {
    ZORV_ENGINE_CLASS(TVarFOV)
public:
    TVarFOV();
    float CurrentValue() override;
};

// The sixteen animator classes, for the class registry.
const TClassInfo* const* VariatorClasses(size_t& count);
