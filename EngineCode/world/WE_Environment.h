// The current environment's space dust as the game-system action
// "setDustMode" switches it, in its least form until the world is built:
// there is no environment unless one is installed here (the world will
// install the planet system's), and without one the switch does nothing.
#pragma once

class IEnvironmentDust {
public:
    virtual void SetDustVisible(bool visible) = 0;

protected:
    ~IEnvironmentDust() = default;
};

// The current environment, or nil.
inline IEnvironmentDust*& CurrentEnvironmentDust() {
    static IEnvironmentDust* environment = nullptr;
    return environment;
}

// Shows (1) or hides (0) the dust of the current environment; nothing without one.
inline void SetDustMode(int mode) {
    if (IEnvironmentDust* env = CurrentEnvironmentDust()) env->SetDustVisible(mode == 1);
}
