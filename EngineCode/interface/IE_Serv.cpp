#include "interface/IE_Serv.h"

#include <array>
#include <cmath>
#include <string>

extern "C" {
#include <lua.h>
}

#include "camera/CA_GameCamera.h"
#include "core/CoreControl.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "core/UnitInterfaces.h"
#include "interface/IE_AHLayer.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GunController.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_HudLabels.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_Radar.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_Tools.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_UnitAccess.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

constexpr int kSlots = 101;

// The arguments and results of the call, kept between calls as the entry
// reuses them; slots past the arguments passed are empty.
struct ServState {
    std::array<std::string, kSlots> args;
    int count = 0;
    std::array<std::string, kSlots> results;
} serv;

// Thrown after a fault report: nothing of the routine runs after it.
struct ServStopped {};

std::string Upper(const std::string& s) {
    return platform::UpperAscii(s);
}

const std::string& Service() {
    return serv.args[0];
}
const std::string& Command() {
    return serv.args[1];
}
// Parameter n, counted from 1.
const std::string& Param(int n) {
    return serv.args[size_t(n + 1)];
}

[[noreturn]] void ServFault(const std::string& message) {
    std::string text = "engine_Serv fault - " + message + "; Service: " + Service() +
                       ", Command: " + Command() + ", ParamCount= " + std::to_string(serv.count);
    if (serv.count > 2) {
        text += "; Params: ";
        for (int i = 1; i <= serv.count - 2; ++i)
            text += "\"" + Param(i) + "\";";
    }
    ReportError(text, "mhl");
    throw ServStopped{};
}

[[noreturn]] void Incorrect(const std::string& what, const std::string& word) {
    ServFault(what + " (" + word + ")");
}

[[noreturn]] void IncorrectCommand() {
    Incorrect("incorrect command", Command());
}

// A decimal number with a point; empty is 0. Bad text is an exception (the
// fault "critical error").
float Amount(const std::string& text) {
    if (text.empty()) return 0.0f;
    double v = 0;
    if (!TryTextToFloat(text, v)) throw EEngineFault("amount");
    return static_cast<float>(v);
}

// The player ship's physics unit, or nil while the player has no ship.
BaseAIUnitClass* PlayerShipUnit() {
    TBaseGameObject* ship = PlayerShip();
    auto* unit = dynamic_cast<TBaseRenderUnit*>(SceneRenderUnitOf(ship));
    return unit ? PhysicsUnitOf(unit) : nullptr;
}

template <class D> void DrawNow(D* d) {
    if constexpr (requires { d->DrawNow(); }) d->DrawNow();
}

int Physics() {
    const std::string method = Upper(Param(1));
    const bool ship = Command() == "SHIP";
    if (!ship && Command() != "COCKPITCAMERA") IncorrectCommand();
    BaseAIUnitClass* unit = PlayerShipUnit();
    auto onShip = [unit](auto&& op) {
        if (unit) op(*unit);
    };
    if (method == "STRAFELEFT") {
        onShip([](BaseAIUnitClass& u) { u.StrafeLeft(); });
    } else if (method == "STRAFERIGHT") {
        onShip([](BaseAIUnitClass& u) { u.StrafeRight(); });
    } else if (method == "STRAFESTOP") {
        onShip([](BaseAIUnitClass& u) { u.StrafeStop(); });
    } else if (ship) {
        if (method == "ROTATELEFT") {
            const float v = Amount(Param(2));
            onShip([v](BaseAIUnitClass& u) { u.RotateLeft(v); });
        } else if (method == "ROTATERIGHT") {
            const float v = Amount(Param(2));
            onShip([v](BaseAIUnitClass& u) { u.RotateRight(v); });
        } else if (method == "TURNLEFT") {
            onShip([](BaseAIUnitClass& u) { u.TurnLeft(); });
        } else if (method == "TURNRIGHT") {
            onShip([](BaseAIUnitClass& u) { u.TurnRight(); });
        } else if (method == "STOPROTATE") {
            onShip([](BaseAIUnitClass& u) { u.StopRotate(); });
        } else {
            Incorrect("incorrect method", method);
        }
    } else {
        TGameCamera* cam = GameCamera();
        if (method == "ROTATELEFT") {
            if (cam) cam->CockpitLookLeft(1.0f);
        } else if (method == "ROTATERIGHT") {
            if (cam) cam->CockpitLookRight(1.0f);
        } else if (method == "ROTATEUP") {
            if (cam) cam->CockpitLookUp(1.0f);
        } else if (method == "ROTATEDOWN") {
            if (cam) cam->CockpitLookDown(1.0f);
        } else if (method == "ROTATERESET") {
            if (cam) cam->CockpitLookCenter();
        } else {
            Incorrect("incorrect method", method);
        }
    }
    return 0;
}

int Game() {
    const std::string& c = Command();
    if (c == "QUIT") {
        RequestCoreShutdown();
    } else if (c == "SPEEDUP") {
        g_GameTimeScale += 4;
    } else if (c == "SPEEDDOWN") {
        if (g_GameTimeScale >= 5) g_GameTimeScale -= 4;
    } else if (c == "TIMEWARPON" || c == "TIMEWARPOFF") {
        TiTools::SetTimeWarp(c == "TIMEWARPON");
    } else {
        IncorrectCommand();
    }
    return 0;
}

int Camera() {
    if (Command() != "ROTATE" && Command() != "MODDINGROTATE") IncorrectCommand();
    const std::string p = Upper(Param(1));
    if (p != "ON" && p != "OFF") Incorrect("incorrect subcommand", p);
    if (TDeskTop* d = DeskTop()) d->SetCameraRotate(p == "ON");
    return 0;
}

// The gauge of the player ship: rate 0, a tenth of its maximum off its value.
void Weaken(const char* name) {
    TBaseGameObject* ship = PlayerShip();
    TBaseGameObject* gauges = ship ? ship->Find("param") : nullptr;
    auto* gauge = dynamic_cast<TGameObjectParam*>(gauges ? gauges->Find(name) : nullptr);
    if (!gauge || !gauge->Max() || !gauge->Cur() || !gauge->Speed()) return;
    gauge->Speed()->setValue(0);
    gauge->Cur()->setValue(gauge->Cur()->singleValue() - gauge->Max()->singleValue() / 10.0f);
}

int Debug() {
    const std::string& c = Command();
    if (c == "SHOW") return 0;
    if (c == "DECARMOR") {
        Weaken("armor");
    } else if (c == "DECSHIELD") {
        Weaken("shield");
    } else if (c == "DECDURABILITY") {
        Weaken("durability");
    } else if (c == "REFRESHTITS") {
        TiTools::RefreshTextureMemory();
    } else if (c == "SHOWSOUNDDATA" || c == "HIDESOUNDDATA") {
        if (TDeskTop* d = DeskTop()) d->SetSoundData(c == "SHOWSOUNDDATA");
    } else {
        IncorrectCommand();
    }
    return 0;
}

int Directive() {
    if (Command() != "ISEXIST") IncorrectCommand();
    serv.results[0] = "0";
    return 1;
}

int Desktop() {
    const std::string& c = Command();
    if (c == "MODE") {
        static const char* const kModes[] = {"IMGAME",     "IMSHELL",   "IMSHELLOVERCINEMA",
                                             "IMBLACK",    "IMLOADING", "IMCINEMA",
                                             "IMCUTSCENE", "IMSPACE",   "IMHIDEINTERFACE"};
        const std::string p = Upper(Param(1));
        for (uint8_t m = 0; m < 9; ++m)
            if (p == kModes[m]) {
                if (TDeskTop* d = DeskTop()) {
                    d->SetMode(uint8_t(m + 1));
                    if (m + 1 == dmMainMenu) DrawNow(d);
                }
                return 0;
            }
        Incorrect("incorrect interface mode", p);
    }
    if (c == "SETCOLOR") {
        int32_t index = -1;
        if (!TryTextToInt(Param(1), index) || index == -1)
            Incorrect("incorrect color index", Param(1));
        if (TSysColorTable* table = SysColorTable()) table->SetColorValue(index, Param(2));
        return 0;
    }
    if (c == "PRINTTREE") {
        const std::string flag = Upper(Param(1));
        for (int32_t f = dfAll; f <= dfTick; ++f)
            if (flag == DumpFilterWord(f)) {
                TiTools::SetDumpFilter(f);
                WriteTreeDump(TiTools::DeskTopNode(), flag);
                return 0;
            }
        Incorrect("incorrect WriteTree Flag", flag);
    }
    if (c == "PLAYVIDEO") {
        if (TDeskTop* desk = DeskTop()) desk->PlayVideo(Param(1), Param(2));
        return 0;
    }
    if (c == "STOPVIDEO") {
        if (TDeskTop* desk = DeskTop()) desk->StopVideo();
        return 0;
    }
    IncorrectCommand();
}

// Integers of the cursor's position: missing or bad numbers count as 0.
int32_t IntOrZero(const std::string& text) {
    int32_t v = 0;
    return TryTextToInt(text, v) ? v : 0;
}

int Cursor() {
    const std::string& c = Command();
    TICursor& cursor = ICursor();
    if (c == "INIT") {
        cursor.Init();
        CursorSequencer().Init();
    } else if (c == "SHOW") {
        cursor.Show();
    } else if (c == "HIDE") {
        cursor.Hide();
    } else if (c == "CHANGE") {
        cursor.Change(Param(1));
    } else if (c == "SETPOS") {
        cursor.SetX(IntOrZero(Param(1)));
        cursor.SetY(IntOrZero(Param(2)));
    } else {
        IncorrectCommand();
    }
    return 0;
}

int Sequencer() {
    if (Command() == "SHOW")
        CursorSequencer().Show();
    else if (Command() == "HIDE")
        CursorSequencer().Hide();
    else
        IncorrectCommand();
    return 0;
}

// A whole number; bad text is an exception (the fault "critical error").
int32_t Integer(const std::string& text) {
    int32_t v = 0;
    if (!TryTextToInt(text, v)) throw EEngineFault("integer");
    return v;
}

// Fires the player ship's event of that name under its "events" (nothing
// without a ship or the event).
void FireShipEvent(const char* name) {
    TBaseGameObject* ship = PlayerShip();
    TBaseGameObject* events = ship ? ship->Find("events") : nullptr;
    if (auto* ev = events ? dynamic_cast<TGameEvent*>(events->Find(name)) : nullptr) ev->Event();
}

int Ship() {
    const std::string p = Upper(Param(1));
    TShipController& c = ShipController();
    if (Command() == "SPEED") {
        if (p == "UP")
            c.SpeedUp();
        else if (p == "DOWN")
            c.SpeedDown();
        else if (p == "MIN")
            c.SpeedMin();
        else if (p == "MAX")
            c.SpeedMax();
        else if (p == "NORM")
            c.SpeedNorm();
        else if (p == "SET")
            c.SetSpeed(Integer(Param(2)));
        else
            Incorrect("incorrect parameter", p);
    } else if (Command() == "FORCING") {
        if (p == "ON")
            FireShipEvent("startForsage");
        else if (p == "OFF")
            FireShipEvent("endForsage");
        else
            ServFault("incorrect parameter");
    } else if (Command() == "MODE") {
        IHudGame* game = HudGame();
        if (p == "TURN")
            c.NextRegime();
        else if (p == "ATTACK" || p == "DEFEND" || p == "NORMAL") {
            const THudRegime r = p == "ATTACK"   ? THudRegime::Attack
                                 : p == "DEFEND" ? THudRegime::Defence
                                                 : THudRegime::Base;
            if (game) game->SetShipRegime(r);
        } else
            Incorrect("incorrect param", p);
    } else {
        IncorrectCommand();
    }
    return 0;
}

int Target() {
    const std::string& c = Command();
    if (c == "MATCHSPEED") {
        ShipController().ToggleSpeedMatch();
    } else if (c == "MATCHTIME") {
        ShipController().SetMatchDelay(Integer(Param(1)));
    } else if (c == "GETID") {
        IHudGame* game = HudGame();
        TBaseGameObject* selected = game ? game->Selected() : nullptr;
        serv.results[0] = selected ? selected->Name() : std::string();
        return 1;
    } else {
        using Command = void (*)(TAHLayer&);
        static const std::pair<const char*, Command> commands[] = {
            {"NEXTENEMY", [](TAHLayer& l) { l.NextEnemy(); }},
            {"NEXTFRIEND", [](TAHLayer& l) { l.NextFriend(); }},
            {"NEARENEMY", [](TAHLayer& l) { l.NearEnemy(); }},
            {"ATTACKINGENEMY", [](TAHLayer& l) { l.AttackingEnemy(); }},
            {"NEARESTENEMY", [](TAHLayer& l) { l.NearestEnemy(); }},
            {"CENTRALENEMY", [](TAHLayer& l) { l.CentralEnemy(); }},
            {"CENTRALOBJECT", [](TAHLayer& l) { l.CentralObject(); }},
            {"OMEGA", [](TAHLayer& l) { l.SelectOmega(); }},
            {"SETID", [](TAHLayer& l) { l.Select(Param(1)); }},
        };
        bool known = false;
        for (const auto& [word, command] : commands)
            if (c == word) {
                known = true;
                // Without the desktop's marker layer there is nothing to select from.
                if (TAHLayer* layer = SpaceAHLayer()) command(*layer);
            }
        if (!known) IncorrectCommand();
    }
    return 0;
}

int Mouse() {
    if (Command() == "SETSENSPARAM")
        ShipController().SetSensitivity(Amount(Param(1)));
    else if (Command() == "SETTIMEPARAM")
        ShipController().SetSteerPeriod(int32_t(std::trunc(Amount(Param(1)))));
    else
        IncorrectCommand();
    return 0;
}

// The desktop's control of that name and class, or nil.
template <class T> T* DeskTopControl(const char* name) {
    TSimpleNode* desk = TiTools::DeskTopNode();
    int failed = 0;
    return dynamic_cast<T*>(desk ? desk->ChildByName(name, false, failed) : nullptr);
}

// TIMER and MISSIONTIMER: SET, STOP and GET on their clock.
int Clock(const char* control) {
    const std::string& c = Command();
    auto* timer = DeskTopControl<TGameTimer>(control);
    if (c == "SET") {
        const int32_t seconds = Integer(Param(1));
        if (timer) timer->Start(seconds);
    } else if (c == "STOP") {
        if (timer) timer->Stop();
    } else if (c == "GET") {
        serv.results[0] = std::to_string(timer ? timer->GetSeconds() : 0);
        return 1;
    } else {
        IncorrectCommand();
    }
    return 0;
}
int Timer() {
    return Clock("CountdownTimer");
}
int MissionTimer() {
    return Clock("GameTimer");
}

int Interface() {
    if (Command() != "RESETINDICATORS") IncorrectCommand();
    if (auto* lamps = DeskTopControl<TIndicator>("IndicatorArray")) lamps->ResetAll();
    return 0;
}

int GunEngine() {
    if (Command() == "UPDATE")
        GunController().Update();
    else if (Command() == "RESET")
        GunController().Reset();
    else
        IncorrectCommand();
    return 0;
}

int Guns() {
    TGunController& c = GunController();
    if (Command() == "SELECT")
        c.SelectGun(Integer(Param(1)));
    else if (Command() == "SWITCH")
        c.SwitchGun(Integer(Param(1)));
    else if (Command() == "PRESET")
        c.PresetGun(Integer(Param(1)));
    else if (Command() == "SHOOTON")
        c.ShootOn();
    else if (Command() == "SHOOTOFF")
        c.ShootOff();
    else if (Command() == "REVOLVE")
        c.RevolveGun();
    else
        IncorrectCommand();
    return 0;
}

int Rockets() {
    TGunController& c = GunController();
    if (Command() == "SWITCH")
        c.SwitchRocket(Integer(Param(1)));
    else if (Command() == "SELECT")
        c.SelectRocket(Integer(Param(1)));
    else if (Command() == "REVOLVE")
        c.RevolveRocket();
    else if (Command() == "LAUNCH")
        c.LaunchRocket();
    else
        IncorrectCommand();
    return 0;
}

// Any command word uses the panel's first item slot.
int UseSlot() {
    GunController().UseItem(0);
    return 0;
}

int Radar() {
    if (Command() != "ADD") IncorrectCommand();
    if (TRadar* radar = DeskTopRadar()) radar->AddMarker(Param(1), Param(2), "TRadarNode");
    return 0;
}

int Helper() {
    if (Command() != "ADD") IncorrectCommand();
    const std::string type = Upper(Param(1));
    const std::string& ref = Param(2);
    TAHLayer* layer = SpaceAHLayer();
    TRadar* radar = DeskTopRadar();
    if (type == "ENEMY") {
        if (layer) layer->AddEnemy(ref);
        if (radar) radar->AddMarker("RadarLabel_enemy", ref, "TRadarNode");
    } else if (type == "ENEMYROCKET") {
        if (layer) layer->AddEnemyRocket(ref);
    } else if (type == "FRIEND") {
        if (layer) layer->AddFriend(ref);
        if (radar) radar->AddMarker("RadarLabel_friend", ref, "TRadarNode");
    } else if (type == "NEUTRAL") {
        if (layer) layer->AddNeutral(ref);
    } else if (type == "WAYPOINT") {
        if (layer) layer->AddWaypoint(ref);
        if (radar) radar->AddWaypointMarker("RadarLabel_Waypoint", ref);
    } else if (type == "WAYPOINTONSHIP") {
        if (layer) layer->AddShipWaypoint(ref);
        if (radar) radar->AddShipWaypointMarker("RadarLabel_ShipWaypoint", ref);
    } else if (type == "FRIENDMINE") {
        if (layer) layer->AddMine(ref);
    } else {
        Incorrect("incorrect helper type", type);
    }
    return 0;
}

int Map() {
    TMap* map = DeskTopMap();
    const std::string& c = Command();
    if (c == "ADD") {
        if (map)
            map->AddMarker(Param(1), Param(2), Param(3), IntOrZero(Param(4)), IntOrZero(Param(5)));
    } else if (c == "DEL") {
        if (map) map->DeleteChild(Param(1));
    } else if (c == "SET") {
        const int32_t scale = Integer(Param(5));
        // A scale of 0 has no map: the fault "critical error".
        if (scale == 0) throw EEngineFault("map scale 0");
        if (map)
            map->SetMinimap(Param(1), Integer(Param(2)), Integer(Param(3)),
                            float(Integer(Param(4))), 1.0f / float(scale));
    } else {
        IncorrectCommand();
    }
    return 0;
}

using Routine = int (*)();
struct ServiceEntry {
    const char* name;
    Routine routine;
};
// The services in their order of matching.
const ServiceEntry kServices[] = {
    {"PHYSICS", Physics},
    {"SHIP", Ship},
    {"RADAR", Radar},
    {"HELPER", Helper},
    {"MAP", Map},
    {"DEBUG", Debug},
    {"TARGET", Target},
    {"TIMER", Timer},
    {"MISSIONTIMER", MissionTimer},
    {"GAME", Game},
    {"CAMERA", Camera},
    {"CURSOR", Cursor},
    {"SEQUENCER", Sequencer},
    {"MOUSE", Mouse},
    {"DESKTOP", Desktop},
    {"GUNENGINE", GunEngine},
    {"GUNS", Guns},
    {"ROCKETS", Rockets},
    {"USESLOT", UseSlot},
    {"DIRECTIVE", Directive},
    {"INTERFACE", Interface},
};

int Dispatch() {
    for (const ServiceEntry& s : kServices)
        if (Service() == s.name) return s.routine();
    ServFault("incorrect service");
}

int engine_Serv(lua_State* L) {
    const int n = std::min(lua_gettop(L), kSlots);
    for (int i = 0; i < kSlots; ++i)
        serv.args[size_t(i)] = i < n ? LuaArgText(L, i + 1) : std::string();
    serv.count = n;
    serv.args[0] = Upper(serv.args[0]);
    serv.args[1] = Upper(serv.args[1]);
    int results = 0;
    try {
        try {
            results = Dispatch();
        } catch (const ServStopped&) {
            throw;
        } catch (...) {
            ServFault("critical error");
        }
    } catch (const ServStopped&) {
        return 0;
    }
    for (int i = 0; i < results; ++i)
        lua_pushlstring(L, serv.results[size_t(i)].data(), serv.results[size_t(i)].size());
    return results;
}

} // namespace

void RegisterServLuaFunctions() {
    AddMissingLuaFunctions({{"engine_Serv", engine_Serv}});
}
