/*
 * Gives Lua scripts access to the sound engine: sound lengths, the master volume and the channel
 * commands of engine_Sound. That function reads a service name and a channel name, turns the
 * channel into an index and hands both to SoundService, which picks the engine call. Handlers
 * catch C++ exceptions and report them, so that these do not run through Lua's C code.
 * RegisterSoundLuaFunctions has to run before the Lua machine starts.
 */
#include "sound/SE_LuaFunctions.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_SoundEngine.h"
#include "sound/SE_WaveFile.h"

namespace {

// The length goes to the script as text, not as a number, and is "0" when it cannot be found out.
// Lua converts such text in arithmetic, but comparing it with a number by == is false.
int l_SoundLength(lua_State* L) {
    std::string text;
    try {
        text = std::to_string(SoundDuration(LuaArgText(L, 1)));
    } catch (...) {
        ReportError("function engine_SoundLength", "mhl");
        text = "0";
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int l_GetGeneralVolume(lua_State* L) {
    // With a wrong number of arguments the script gets no value at all; without a sound core it
    // gets 0.
    if (!LuaArgCountIs(L, "engine_GetGeneralVolume", 0)) return 0;
    int volume = 0;
    try {
        if (SoundCore()) volume = SoundCore()->GetMasterVolume();
    } catch (...) {
        ReportError("function engine_GetGeneralVolume", "mhl");
    }
    lua_pushnumber(L, volume);
    return 1;
}

int l_SetGeneralVolume(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_SetGeneralVolume", 1)) return 0;
    try {
        const float v = static_cast<float>(lua_tonumber(L, 1));
        // Nearest integer, ties to even; far values are clamped by the core anyway.
        const double r = std::nearbyint(std::fmax(-1.0, std::fmin(101.0, double(v))));
        if (SoundCore() && r == r) SoundCore()->SetMasterVolume(static_cast<int>(r));
    } catch (...) {
        ReportError("function engine_SetGeneralVolume", "mhl");
    }
    return 1; // the argument, on top of the stack
}

// The argument's text read as a decimal integer (an optional sign, digits
// only, within 32 bits), else the default: "50.5" is not one.
int32_t AsInteger(const std::string& text, int32_t def) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Empty text and a sign alone hold no digits and give the default.
    if (i == text.size()) return def;
    int64_t v = 0;
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return def;
        v = v * 10 + (text[k] - '0');
        // Stops long digit strings before the 64-bit value can overflow. 2147483648 still passes
        // here because "-2147483648" is valid; without the minus the range check below refuses it.
        if (v > 2147483648LL) return def;
    }
    if (text[0] == '-') v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return def;
    return static_cast<int32_t>(v);
}

// Changes only the letters a to z, whatever the locale; other bytes stay as they are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// An argument fault of engine_Sound: its text goes into the fault report.
struct SoundArgFault {
    std::string text;
};

// Numbers through Lua's conversion (0 for what is not one), truncated where
// an integer is meant.
double ArgNumber(lua_State* L, int i) {
    return lua_isnumber(L, i) ? lua_tonumber(L, i) : 0.0;
}
int32_t ArgInt(lua_State* L, int i) {
    const double d = ArgNumber(L, i);
    // The test is negated so that NaN also gives 0. The limits lie one beyond the range because
    // the cast truncates: 2147483647.9 still becomes 2147483647.
    if (!(d > INT32_MIN - 1.0 && d < INT32_MAX + 1.0)) return 0;
    return static_cast<int32_t>(d);
}

// The service name must already be in upper case. Script arguments 1 and 2 are the service and the
// channel, so a service's own values start at 3. Bad arguments are thrown as SoundArgFault, which
// l_Sound turns into a report.
void SoundService(lua_State* L, ISoundEngine& e, const std::string& service, int32_t channel,
                  int n) {
    const std::string p3 = LuaArgText(L, 3); // "" when missing
    auto fades = [&](int32_t& fadeIn, int32_t& fadeOut) {
        // -1 marks text that is not an integer, so a script that passes "-1" itself is refused
        // too. The fade-in is checked first and is the one named when both are wrong.
        fadeIn = AsInteger(LuaArgText(L, 4), -1);
        if (fadeIn == -1) throw SoundArgFault{"incorrect fadein time"};
        fadeOut = AsInteger(LuaArgText(L, 5), -1);
        if (fadeOut == -1) throw SoundArgFault{"incorrect fadeout time"};
    };
    if (service == "CAPABILITES") {
        e.QueryCaps();
    } else if (service == "SMARTSTOPSTEP") {
        e.SetSmartStopStep(channel, ArgInt(L, 3));
    } else if (service == "ROLLOFF") {
        e.SetRolloffFactor(static_cast<float>(ArgNumber(L, 3)));
    } else if (service == "MAXPLAYCOUNT") {
        e.SetMaxPlayCount(channel, ArgInt(L, 3));
    } else if (service == "DISTANCE") {
        e.SetDistanceFactor(static_cast<float>(ArgNumber(L, 3)));
    } else if (service == "DOPPLER") {
        e.SetDopplerFactor(static_cast<float>(ArgNumber(L, 3)));
    } else if (service == "TIMEFACTOR") {
        e.SetTimeFactor(ArgInt(L, 3));
    } else if (service == "ENUM") {
        std::vector<std::string> list;
        e.Enum(channel, list);
    } else if (service == "START") {
        e.Start(channel);
    } else if (service == "LOOP") {
        // Only the exact text "1" turns looping on; a missing argument or "true" turns it off.
        e.SetLoop(channel, p3 == "1");
    } else if (service == "VOLUME") {
        const int32_t level = AsInteger(p3, -1);
        // Text such as "50.5" or a missing level comes out as -1 and is refused here.
        if (level < 1 || level > 100)
            throw SoundArgFault{"wrong level value. Volume=" + std::to_string(level)};
        // The level is checked for channel 0 too, but nothing is set there. On the others a volume
        // also ends muting, and 50 reaches the engine as 0.5.
        if (channel != 0) {
            e.SetMute(channel, false);
            e.SetVolume(channel, static_cast<float>(level) / 100.0f);
        }
    } else if (service == "MUTE") {
        const std::string v = Upper(p3);
        if (v != "ON" && v != "OFF") throw SoundArgFault{"incorrect param - \"" + v + "\""};
        e.SetMute(channel, v == "ON");
    } else if (service == "MUTETIME") {
        // Text that is not an integer sets a fade time of 1.
        e.SetFadeTime(channel, AsInteger(p3, 1));
    } else if (service == "STOP") {
        e.Stop(channel);
    } else if (service == "ADD") {
        if (n < 7) throw SoundArgFault{"be shy of params"};
        int32_t fadeIn, fadeOut;
        fades(fadeIn, fadeOut);
        // Scripts give the fade-in before the fade-out, while the engine takes them the other way
        // round; PLAY swaps them in the same way.
        e.Add(channel, p3, LuaArgText(L, 7) == "1", LuaArgText(L, 6), fadeOut, fadeIn);
    } else if (service == "CLEAR") {
        e.Clear(channel);
    } else if (service == "PLAY") {
        if (n < 6) throw SoundArgFault{"be shy of params"};
        int32_t fadeIn, fadeOut;
        fades(fadeIn, fadeOut);
        e.Play(channel, p3, LuaArgText(L, 6), fadeOut, fadeIn);
    } else if (service == "PLAYSOUND") {
        e.PlaySound(channel, AsInteger(p3, 0));
    } else {
        throw SoundArgFault{"incorrect service"};
    }
}

// Two levels of catching: the inner one reports argument faults with their text and the number of
// parameters, the outer one takes everything else, such as a missing sound engine. The names are
// declared outside both so that either report can show them. The script gets no result.
int l_Sound(lua_State* L) {
    const int n = lua_gettop(L);
    std::string service, channelName;
    try {
        service = Upper(LuaArgText(L, 1));
        int32_t channel = 0;
        // Services that need no channel may be called with one argument; the channel is then 0.
        if (n >= 2) {
            channelName = Upper(LuaArgText(L, 2));
            channel = SoundGroupIndex(channelName);
        }
        try {
            if (channel == 8) throw SoundArgFault{"incorrect channel"};
            ISoundEngine* e = SoundEngine();
            if (!e) throw EEngineFault("no sound engine");
            SoundService(L, *e, service, channel, n);
        } catch (const SoundArgFault& f) {
            ReportError("engine_Sound fault - " + f.text + "; Service: " + service +
                            ", Channel: " + channelName + ", ParamCount= " + std::to_string(n),
                        "mhl");
        }
    } catch (...) {
        ReportError("function engine_Sound fault! Service - " + service + ", Channel - " +
                        channelName,
                    "mhl");
    }
    return 0;
}

int l_PlaySound(lua_State* L) {
    try {
        // Only the group spelt exactly "interface"; the further arguments are not read.
        if (LuaArgText(L, 2) != "interface") return 0;
        if (ISoundEngine* e = SoundEngine()) {
            // Add gives the index of the new sound in group 6, and PlaySound needs that index to
            // play this very sound.
            const int32_t index = e->Add(6, LuaArgText(L, 1), false, "", 0, 0);
            e->PlaySound(6, index);
        }
    } catch (...) {
        ReportError("function engine_PlaySound", "mhl");
    }
    return 0;
}

// The older names stay registered and do nothing.
int l_Nothing(lua_State*) {
    // No results are returned, so a script that reads one gets nil.
    return 0;
}

} // namespace

void PlayInterfaceSound() {}
void StopInterfaceSound() {}

void RegisterSoundLuaFunctions() {
    static const LuaFunctionEntry handlers[] = {
        {"engine_SoundLength", l_SoundLength},
        {"engine_GetGeneralVolume", l_GetGeneralVolume},
        {"engine_SetGeneralVolume", l_SetGeneralVolume},
        {"engine_Sound", l_Sound},
        {"engine_PlaySound", l_PlaySound},
        {"engine_LoadSound", l_Nothing},
        {"engine_UnloadSound", l_Nothing},
        {"engine_UnloadAllSounds", l_Nothing},
        {"engine_SetSoundPan", l_Nothing},
        {"engine_StopSound", l_Nothing},
    };
    AddMissingLuaFunctions({std::begin(handlers), std::end(handlers)});
}
